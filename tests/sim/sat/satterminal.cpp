#include "sat/satterminal.h"

#include <cctype>
#include <cstdio>

namespace satsim {
namespace {

constexpr std::size_t kChunk = 64;
constexpr std::int64_t kChunkWaitMs = 1000;

std::string upperHex(const Bytes& b) {
    std::string out;
    char s[3];
    for (std::uint8_t c : b) {
        std::snprintf(s, sizeof s, "%02X", c);
        out += s;
    }
    return out;
}

std::optional<Bytes> readHex(const std::string& text) {
    if (text.size() % 2) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = text[i + j];
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::toupper(c) - 'A' + 10);
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace

std::optional<Submit> parseSubmit(const Bytes& pdu, std::string& error) {
    std::size_t at = 0;
    auto need = [&](std::size_t n) {
        if (at + n > pdu.size()) {
            error = "PDU too short";
            return false;
        }
        return true;
    };
    if (!need(1)) return std::nullopt;
    const std::size_t sca = pdu[at++];
    if (!need(sca)) return std::nullopt;
    at += sca;
    const std::size_t afterSca = at;
    if (!need(3)) return std::nullopt;
    const std::uint8_t first = pdu[at++];
    if ((first & 0x03) != 0x01) {
        error = "not an SMS-SUBMIT";
        return std::nullopt;
    }
    ++at;  // message reference
    const std::size_t digits = pdu[at++];
    if (!need(1 + (digits + 1) / 2)) return std::nullopt;
    ++at;  // type of address
    Submit s;
    s.destination = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const std::uint8_t octet = pdu[at + i / 2];
        const int d = i % 2 == 0 ? octet & 0x0F : octet >> 4;
        if (d > 9) {
            error = "bad destination digit";
            return std::nullopt;
        }
        s.destination = s.destination * 10 + d;
    }
    at += (digits + 1) / 2;
    if (!need(3)) return std::nullopt;
    at += 2;  // protocol identifier, data coding
    const int vpf = (first >> 3) & 0x03;
    if (vpf == 2) {
        ++at;
    } else if (vpf != 0) {
        at += 7;
    }
    if (!need(2)) return std::nullopt;
    const std::size_t udl = std::size_t(pdu[at]) << 8 | pdu[at + 1];
    at += 2;
    if (at + udl != pdu.size()) {
        error =
            "user-data length " + std::to_string(udl) + " but " + std::to_string(pdu.size() - at) + " octets";
        return std::nullopt;
    }
    s.userData.assign(pdu.begin() + static_cast<std::ptrdiff_t>(at), pdu.end());
    s.octetsAfterServiceCentre = static_cast<int>(pdu.size() - afterSca);
    return s;
}

std::string deliverPdu(int selector, const Bytes& userData) {
    const std::string digits = std::to_string(selector);
    std::string address;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const char low = digits[i];
        const char high = i + 1 < digits.size() ? digits[i + 1] : 'F';
        address += high;
        address += low;
    }
    char head[16], udl[8];
    std::snprintf(head, sizeof head, "02811F04%02X81", static_cast<unsigned>(digits.size()));
    std::snprintf(udl, sizeof udl, "%04X", static_cast<unsigned>(userData.size()));
    return std::string(head) + address + "0004" + "62121720000000" + udl + upperHex(userData);
}

SatTerminal::SatTerminal(dispatchsim::CoreOptions core, RecordSink sink, Output out)
    : core_(core, sink), sink_(std::move(sink)), out_(std::move(out)) {}

void SatTerminal::answer(const std::string& text) {
    if (!mute_) out_(text);
}

void SatTerminal::violation(const std::string& what) {
    sink_(Record("violation").set("what", what));
}

void SatTerminal::sendRaw(const std::string& text) {
    out_(text);
}

void SatTerminal::deliver(int selector, const Bytes& payload) {
    Bytes userData{'0', ',', '0', ','};
    userData.insert(userData.end(), payload.begin(), payload.end());
    std::string pdu = deliverPdu(selector, userData);
    bool garbled = false;
    if (garble_ > 0 && !userData.empty()) {
        --garble_;
        // The last user-data digit in lower case, where a letter can stand: an 'a'..'f' or a mark.
        const std::size_t at = pdu.size() - 1;
        pdu[at] = std::isalpha(static_cast<unsigned char>(pdu[at])) ? static_cast<char>(std::tolower(pdu[at]))
                                                                    : 'x';
        garbled = true;
    }
    sink_(Record("sms-out")
              .set("from", selector)
              .set("len", userData.size())
              .set("garbled", garbled)
              .hex("hex", payload));
    out_("\r\n+CMT: ," + std::to_string(pdu.size() / 2 - 3) + "\r\n" + pdu + "\r\n");
}

void SatTerminal::fromUnit(const Bytes& data, std::int64_t now) {
    for (std::uint8_t c : data)
        takeChar(c, now);
}

void SatTerminal::takeChar(std::uint8_t c, std::int64_t now) {
    if (mute_) return;
    if (c == 27) {  // escape: leaves a PDU unsent, answers OK
        if (pduMode_) sink_(Record("pdu-cancelled"));
        pduMode_ = false;
        pdu_.clear();
        line_.clear();
        sink_(Record("escape"));
        answer("\r\nOK\r\n");
        return;
    }
    if (pduMode_) {
        if (c == 26) {
            pduMode_ = false;
            std::string hex;
            hex.swap(pdu_);
            submit(hex, now);
        } else if (c != '\r' && c != '\n') {
            if (pdu_.size() < 4096) pdu_ += static_cast<char>(c);
        }
        return;
    }
    if (echo_) answer(std::string(1, static_cast<char>(c)));
    if (c == '\r') {
        std::string line;
        line.swap(line_);
        if (!line.empty()) command(line, now);
        return;
    }
    if (c == '\n') return;
    if (line_.size() < 1024) line_ += static_cast<char>(c);
}

void SatTerminal::command(const std::string& line, std::int64_t now) {
    (void)now;
    sink_(Record("at").set("cmd", line));
    if (line.rfind("AT+CMGS=", 0) == 0) {
        try {
            cmgsLength_ = std::stoi(line.substr(8));
        } catch (...) {
            cmgsLength_ = -1;
        }
        pduMode_ = true;
        pdu_.clear();
        answer("\r\n> ");
        return;
    }
    if (line.rfind("AT", 0) != 0) {
        answer("\r\nERROR\r\n");
        return;
    }
    if (reject_) {
        answer("\r\n+CME ERROR: 100\r\n");
        return;
    }
    if (line == "ATZ") echo_ = true;
    if (line == "ATE0") echo_ = false;
    answer("\r\nOK\r\n");
}

void SatTerminal::submit(const std::string& hex, std::int64_t now) {
    const auto pdu = readHex(hex);
    std::string error;
    std::optional<Submit> s;
    if (!pdu) {
        error = "PDU not in hex";
    } else {
        s = parseSubmit(*pdu, error);
        if (s && cmgsLength_ != 2 * s->octetsAfterServiceCentre - 2) {
            error = "AT+CMGS=" + std::to_string(cmgsLength_) + " for " +
                    std::to_string(s->octetsAfterServiceCentre) + " octets";
            s.reset();
        }
    }
    if (!s) {
        violation("short message: " + error);
        answer("\r\n+CMS ERROR: 304\r\n");
        return;
    }
    reference_ = (reference_ + 1) % 256;
    answer("\r\n+CMGS: " + std::to_string(reference_) + "\r\n\r\nOK\r\n");
    if (s->destination == 17) {
        chunk(s->userData, now);
    } else if (s->destination >= 3000 && s->destination <= 3999) {
        internal(s->destination, s->userData);
    } else {
        violation("short message to selector " + std::to_string(s->destination));
    }
}

void SatTerminal::chunk(const Bytes& userData, std::int64_t now) {
    // "1,0,<4+k>,1," then the data.
    const std::string head(
        userData.begin(),
        userData.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, userData.size())));
    if (userData.size() < 9 || head.substr(0, 4) != "1,0," || head.substr(5, 3) != ",1," || head[4] < '4' ||
        head[4] > '7') {
        violation("server message without its prefix");
        return;
    }
    const int k = head[4] - '4';
    const Bytes data(userData.begin() + 8, userData.end());
    sink_(Record("chunk-in").set("k", k).set("len", data.size()));
    if (data.size() > kChunk) violation("chunk of " + std::to_string(data.size()) + " bytes");
    if (k == 0 && !assembly_.empty()) {
        violation("new frame set before the last one ended");
        assembly_.clear();
    }
    if (k != nextChunk_) {
        violation("chunk " + std::to_string(k) + " where " + std::to_string(nextChunk_) + " was due");
        assembly_.clear();
        nextChunk_ = 0;
        return;
    }
    assembly_.insert(assembly_.end(), data.begin(), data.end());
    nextChunk_ = k + 1;
    lastChunkMs_ = now;
    if (data.size() < kChunk || k == 3) completeFrameSet(now);
}

void SatTerminal::completeFrameSet(std::int64_t now) {
    Bytes frameSet;
    frameSet.swap(assembly_);
    nextChunk_ = 0;
    if (frameSet.empty()) return;
    const Bytes reply = core_.receive(frameSet, now);
    if (!reply.empty()) deliver(17, reply);
}

void SatTerminal::internal(int selector, const Bytes& text) {
    const std::string command(text.begin(), text.end());
    sink_(Record("internal").set("app", selector).set("text", command));
    if (selector == 3300 && command.rfind("G,", 0) == 0 && status_) {
        const std::string report = std::to_string(status_->status) + "," + std::to_string(status_->sync) +
                                   "," + std::to_string(status_->signal) + ",";
        deliver(3300, Bytes(report.begin(), report.end()));
    }
}

void SatTerminal::tick(std::int64_t nowMs) {
    if (!assembly_.empty() && nowMs - lastChunkMs_ >= kChunkWaitMs) completeFrameSet(nowMs);
    if (mute_) return;
    const Bytes due = core_.poll(nowMs);
    if (!due.empty()) deliver(17, due);
}

}  // namespace satsim
