/*
 * Builds escaped PPP frames for sending and recovers packets from received bytes. On the way out,
 * pppFrame passes header, payload and FCS through pppPutByte, which escapes each byte and advances
 * the checksum by its plain value. On the way in, feed collects unescaped bytes with a running FCS
 * until a flag arrives; endFrame then judges the collection and clears the state for the next
 * frame.
 */
#include "bearers/globalstar/ppp/pppframe.h"

#include "link/checksums.h"

namespace tarvik {

void pppPutByte(std::uint8_t b, Bytes& frame, std::uint16_t& fcs, const EscapeMap& map) {
    // The range test comes before map[b] because the map has only 32 entries. With its flag set,
    // 0x11 goes out as 7D 31.
    if (b == kPppEscape || b == kPppFlag || (b < 0x20 && map[b])) {
        frame.push_back(kPppEscape);
        frame.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
        frame.push_back(b);
    }
    fcs = fcsUpdate(fcs, b);
}

Bytes pppFrame(std::span<const std::uint8_t> payload, std::int32_t protocol, const EscapeMap& map) {
    Bytes frame;
    // The 6 covers FF 03, two protocol bytes and two FCS bytes; the final 2 are the unescaped
    // flags.
    frame.reserve(2 * (payload.size() + 6) + 2);  // every byte escaped
    frame.push_back(kPppFlag);
    std::uint16_t fcs = kFcsStart;
    pppPutByte(0xFF, frame, fcs, map);
    pppPutByte(0x03, frame, fcs, map);
    if (protocol >= 256) pppPutByte(static_cast<std::uint8_t>((protocol >> 8) & 0xFF), frame, fcs, map);
    pppPutByte(static_cast<std::uint8_t>(protocol & 0xFF), frame, fcs, map);
    for (std::uint8_t b : payload)
        pppPutByte(b, frame, fcs, map);
    const std::uint16_t f = fcs ^ 0xFFFF;
    std::uint16_t ignored = 0;  // the FCS bytes do not run through the register
    pppPutByte(static_cast<std::uint8_t>(f & 0xFF), frame, ignored, map);
    pppPutByte(static_cast<std::uint8_t>(f >> 8), frame, ignored, map);
    frame.push_back(kPppFlag);
    return frame;
}

PppDecoder::PppDecoder(std::size_t bound) : bound_(bound), fcs_(kFcsStart) {
    gsFrameBuffer_.reserve(bound_);
}

PppDecoder::Result PppDecoder::feed(std::uint8_t c) {
    if (c == kPppFlag) return endFrame();
    if (c == kPppEscape) {
        gsEscapePending_ = true;
        return {};
    }
    // Resolved before the discard test, so an escape pair inside a discarded frame cannot leave
    // the pending mark set and turn its closing flag into Aborted.
    if (gsEscapePending_) {
        c ^= 0x20;
        gsEscapePending_ = false;
    }
    if (discarding_) return {};
    // Exactly bound_ bytes fit; the next one reports Overflow once, and the rest of the frame
    // passes silently.
    if (gsFrameBuffer_.size() >= bound_) {
        gsFrameBuffer_.clear();
        fcs_ = kFcsStart;
        discarding_ = true;
        return Result{.outcome = Outcome::Overflow};
    }
    gsFrameBuffer_.push_back(c);
    fcs_ = fcsUpdate(fcs_, c);
    return {};
}

PppDecoder::Result PppDecoder::endFrame() {
    Result r;
    const std::size_t n = gsFrameBuffer_.size();
    if (gsEscapePending_) {
        gsEscapePending_ = false;
        r.outcome = Outcome::Aborted;
    } else if (discarding_) {
        r.outcome = Outcome::None;  // reported when it overflowed
    } else if (n == 0) {
        r.outcome = Outcome::None;  // back-to-back flags
    } else if (n < 3) {
        r.outcome = Outcome::Short;
    } else if (fcs_ != kFcsGood) {
        r.outcome = Outcome::BadFcs;
    } else {
        // The register has already run over the two FCS bytes, so they are only cut off here; n is
        // at least 3, which leaves at least one byte.
        std::span<const std::uint8_t> rest(gsFrameBuffer_.data(), n - 2);
        if (rest.size() >= 2 && rest[0] == 0xFF && rest[1] == 0x03) rest = rest.subspan(2);
        if (rest.empty() || (rest[0] % 2 == 0 && rest.size() < 2)) {
            r.outcome = Outcome::NoProtocol;
        } else {
            // An odd first byte is the whole protocol, as in 21; C0 21 gives 0xC0 * 256 + 0x21 =
            // 0xC021.
            const std::size_t field = rest[0] % 2 != 0 ? 1 : 2;
            r.outcome = Outcome::Frame;
            r.protocol = field == 1 ? rest[0] : rest[0] * 256 + rest[1];
            // The information is kept apart, so the frame buffer is empty after every flag.
            information_.assign(rest.begin() + static_cast<std::ptrdiff_t>(field), rest.end());
            r.information = information_;
        }
    }
    discarding_ = false;
    gsFrameBuffer_.clear();
    fcs_ = kFcsStart;
    return r;
}

}  // namespace tarvik
