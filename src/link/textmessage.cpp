// Server text messages (types 64 to 127): the optional pager field, plain text or tagged fields, shown to
// the driver with its sender or appended to the transparent-link receive file. The text stays single-byte
// characters, passed on exactly as received.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/guard.h"
#include "core/text.h"
#include "link/link.h"

namespace tarvik {
namespace {

// Bits of a text message's type byte.
inline constexpr int kPagerField = 0x02;
inline constexpr int kTransparent = 0x10;
inline constexpr int kTaggedFields = 0x20;

// Tags of the tagged fields.
inline constexpr std::int32_t kTag11 = 11;
inline constexpr std::int32_t kTag12 = 12;
inline constexpr std::int32_t kTagSender = 13;
inline constexpr std::int32_t kTagText = 14;

// Reads one number of a tagged field at q: seven bits per byte, least significant group first, a byte with
// bit 7 set followed by another. False for a number of more than four groups (2^28 and up), which does not
// fit the field list's 32-bit values and ends the list. A number cut short by the end of the message is
// what its bytes give.
bool readNumber(const Bytes& m, std::size_t& q, std::int32_t& value) {
    value = 0;
    std::int32_t weight = 1;
    for (int groups = 0; q < m.size(); ++groups) {
        if (groups == 4) return false;
        const std::uint8_t b = m[q++];
        value += (b & 0x7F) * weight;
        weight *= 128;
        if (!(b & 0x80)) break;
    }
    return true;
}

}  // namespace

void Link::receiveText(const Bytes& m, bool retry, DispatchResult& out) {
    const int type = m.at(0);
    const std::size_t n = m.size();
    std::size_t q = 1;
    bool rejected = false;
    out.logText += " Text Message";

    if (type & kPagerField) {
        out.logText += " Pager";
        if (n < 5) {
            // Nothing after the pager field: not acknowledged, so the server sends it again.
            out.logText += " Invalid Length";
            rejected = true;
        } else {
            const int id = m[1] + 256 * m[2];
            const int tone = m[3];
            q = 4;
            out.logText += " ID=" + std::to_string(id) + " Tone=" + std::to_string(tone);
        }
    }

    Bytes sender, text;
    if ((type & kTaggedFields) && !rejected) {
        std::int32_t tag11 = 0, tag12 = 0;
        while (q < n) {
            std::int32_t tag = 0, length = 0;
            if (!readNumber(m, q, tag) || !readNumber(m, q, length)) {
                q = n;
                break;
            }
            const std::size_t take = std::min(static_cast<std::size_t>(length), n - q);
            Bytes value(m.begin() + static_cast<std::ptrdiff_t>(q),
                        m.begin() + static_cast<std::ptrdiff_t>(q + take));
            q += take;
            switch (tag) {
                case kTagText:
                    text = std::move(value);
                    break;
                case kTagSender:
                    sender = std::move(value);
                    break;
                case kTag11:
                case kTag12:
                    guarded(log_, "parse", [&] {
                        if (value.size() < 4)
                            throw std::length_error("Tag " + std::to_string(tag) + " shorter than 4 bytes");
                        // Unsigned 32 bits on the wire, kept as their bit pattern.
                        const auto v =
                            static_cast<std::int32_t>(static_cast<std::uint32_t>(value[0]) |
                                                      (static_cast<std::uint32_t>(value[1]) << 8) |
                                                      (static_cast<std::uint32_t>(value[2]) << 16) |
                                                      (static_cast<std::uint32_t>(value[3]) << 24));
                        (tag == kTag11 ? tag11 : tag12) = v;
                    });
                    break;
                default:
                    break;
            }
        }
        lastTag11 = tag11;
        lastTag12 = tag12;
    }

    if (text.empty() && !rejected)
        text.assign(m.begin() + static_cast<std::ptrdiff_t>(std::min(q, n)), m.end());
    out.rejected = out.rejected || rejected;

    // A repeated message was shown (or written) the first time already.
    if (text.empty() || retry) return;

    if (type & kTransparent) {
        out.logText += " Transparent Link";
        appendToRxFile(text);
        return;
    }

    std::string from = toString(sender);
    std::string body = toString(text);
    if (from.empty()) {
        from = "Server";
        static constexpr std::string_view kFromLine = "\r\n\r\nFrom: ";
        const std::size_t at = body.find(kFromLine);
        if (at != std::string::npos) {
            from = std::string(trimSpaces(std::string_view(body).substr(at + kFromLine.size())));
            body.resize(at);
            if (from.empty()) from = "Server";
        }
    }
    guarded(log_, "parse", [&] { window_.addRichText(from, body); });
    auto alert = [&](auto&& call) {
        guarded(log_, "parse", [&] {
            if (!alerts_) throw std::logic_error("No alerts connected");
            call(*alerts_);
        });
    };
    alert([](LinkAlerts& a) { a.playSounds(); });
    alert([](LinkAlerts& a) { a.CancelScreenSaver(); });
    guarded(log_, "parse", [&] { window_.raiseNewMsgFlash(); });
}

bool Link::appendToRxFile(const Bytes& data) {
    const std::string& path = settings_.rxFile;
    auto warn = [&](int err) {
        log_.addText1("<WARNING> Could not write transparent link file '" + path + "' (" +
                      fileErrorText(err) + ")");
        return false;
    };
    if (int err = files_->append(path, data)) return warn(err);
    return true;
}

}  // namespace tarvik
