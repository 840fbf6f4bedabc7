#include "sbd/sbdmodem.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace sbdsim {

namespace {

constexpr std::size_t kLineLimit = 512;
constexpr std::int64_t kBinaryTimeoutMs = 60000;
constexpr std::int64_t kRegisterMs = 500;

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int number(std::string_view s, int fallback) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && p == s.data() + s.size() ? v : fallback;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    while (true) {
        std::size_t at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

std::uint16_t sum16(const Bytes& b) {
    std::uint32_t sum = 0;
    for (std::uint8_t c : b)
        sum += c;
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

}  // namespace

void SbdModem::raw(std::string_view text) {
    toUnit_(Bytes(text.begin(), text.end()));
}

void SbdModem::answer(std::string_view text) {
    raw("\r\n" + std::string(text) + "\r\n");
}

void SbdModem::input(const Bytes& bytes, std::int64_t nowMs) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t c = bytes[i];
        if (pending_) {
            // The modem is busy with an answer that takes time: what comes meanwhile waits.
            held_.insert(held_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end());
            return;
        }
        if (binary_) {
            binaryIn_.push_back(c);
            if (binaryIn_.size() == binaryWanted_ + 2) finishBinary(nowMs, false);
            continue;
        }
        if (echo_ && !silent) toUnit_(Bytes{c});
        if (c == '\n') continue;
        if (c != '\r') {
            line_.push_back(static_cast<char>(c));
            if (line_.size() > kLineLimit) {
                sink_(Record("line-dropped").set("len", line_.size()));
                line_.clear();
            }
            continue;
        }
        std::string line;
        line.swap(line_);
        command(line, nowMs);
    }
}

void SbdModem::tick(std::int64_t nowMs) {
    if (binary_ && nowMs >= binaryDeadline_) finishBinary(nowMs, true);
    if (pending_ && nowMs >= pendingAt_) {
        auto run = std::move(pending_);
        pending_ = nullptr;
        run();
        Bytes held;
        held.swap(held_);
        if (!held.empty()) input(held, nowMs);
    }
}

void SbdModem::command(const std::string& line, std::int64_t nowMs) {
    if (line.empty()) return;
    sink_(Record("at").set("cmd", line));
    if (silent) return;
    const std::string cmd = upper(line);
    if (cmd == "AT" || cmd == "AT&W0" || cmd == "ATZ0" || cmd == "AT&F") {
        if (cmd == "AT&W0") savedEcho_ = echo_;
        if (cmd == "ATZ0") echo_ = savedEcho_;
        if (cmd == "AT&F") echo_ = true;
        answer("OK");
    } else if (cmd.rfind("ATE", 0) == 0 && cmd.size() >= 4) {
        echo_ = cmd[3] != '0';
        answer("OK");
    } else if (cmd.rfind("AT+CIER=", 0) == 0) {
        const auto f = split(std::string_view(cmd).substr(8), ',');
        const bool on = number(f[0], 0) == 1;
        for (int i = 0; i < 3; ++i)
            indOn_[i] = on && f.size() > static_cast<std::size_t>(i + 1) && number(f[i + 1], 0) == 1;
        cierOn_ = on;
        answer("OK");
        // Switching reporting on reports the current values.
        for (int i = 0; i < 3; ++i)
            if (cierOn_ && indOn_[i]) report(i);
    } else if (cmd == "AT+SBDREG?") {
        answer("+SBDREG:" + std::to_string(registration));
        answer("OK");
    } else if (cmd == "AT+SBDREG") {
        pendingAt_ = nowMs + kRegisterMs;
        pending_ = [this] {
            if (denyRegistration) {
                answer("+SBDREG:3,17");
            } else {
                registration = 2;
                answer("+SBDREG:2,0");
            }
            answer("OK");
        };
    } else if (cmd.rfind("AT+SBDWB=", 0) == 0) {
        const int n = number(std::string_view(cmd).substr(9), -1);
        if (n < 1 || n > 340) {
            sink_(Record("mo-written").set("len", static_cast<std::int64_t>(n)).set("result", 3));
            answer("3");
            answer("OK");
            return;
        }
        binary_ = true;
        binaryWanted_ = static_cast<std::size_t>(n);
        binaryIn_.clear();
        binaryDeadline_ = nowMs + kBinaryTimeoutMs;
        answer("READY");
    } else if (cmd == "AT+SBDIX") {
        // The outgoing message reaches the gateway at the start of the session, so the server's answer to
        // it can still come back in the same session.
        const bool failed = failExchanges > 0;
        if (failed) {
            --failExchanges;
        } else if (!mo_.empty()) {
            momsn_ = (momsn_ + 1) % 65536;
            sink_(Record("mo").set("momsn", momsn_).set("len", mo_.size()).hex("hex", mo_));
            toGateway_(mo_);
        }
        pendingAt_ = nowMs + sessionMs;
        pending_ = [this, failed] { exchange(failed); };
    } else if (cmd == "AT+SBDRB") {
        Bytes out;
        if (noiseBeforeBinary > 0) {
            --noiseBeforeBinary;
            const std::string noise = "SBDRING\r\n";
            out.insert(out.end(), noise.begin(), noise.end());
        }
        std::uint16_t sum = sum16(mt_);
        const bool bad = badChecksums > 0;
        if (bad) {
            --badChecksums;
            sum ^= 0x0101;
        }
        out.push_back(static_cast<std::uint8_t>(mt_.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(mt_.size() & 0xFF));
        out.insert(out.end(), mt_.begin(), mt_.end());
        out.push_back(static_cast<std::uint8_t>(sum >> 8));
        out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        sink_(Record("mt-read")
                  .set("len", mt_.size())
                  .set("bad-checksum", bad)
                  .set("noise", out.size() > mt_.size() + 4));
        toUnit_(out);
        answer("OK");
    } else if (cmd == "AT+SBDD0") {
        mo_.clear();
        sink_(Record("mo-cleared"));
        answer("0");
        answer("OK");
    } else {
        answer("ERROR");
    }
}

void SbdModem::finishBinary(std::int64_t, bool timedOut) {
    binary_ = false;
    int result = 1;
    if (!timedOut) {
        const Bytes message(binaryIn_.begin(),
                            binaryIn_.begin() + static_cast<std::ptrdiff_t>(binaryWanted_));
        const std::uint16_t given =
            static_cast<std::uint16_t>(binaryIn_[binaryWanted_] << 8 | binaryIn_[binaryWanted_ + 1]);
        if (given == sum16(message)) {
            mo_ = message;
            result = 0;
        } else {
            result = 2;
        }
    }
    sink_(Record("mo-written").set("len", binaryWanted_).set("result", result).hex("hex", binaryIn_));
    binaryIn_.clear();
    answer(std::to_string(result));
    answer("OK");
}

void SbdModem::exchange(bool failed) {
    int moStatus = 0, mtStatus = 0;
    std::size_t mtLength = 0;
    if (failed) {
        moStatus = failStatus;
        mtStatus = 2;
    } else {
        if (!gateway_.empty()) {
            mt_ = gateway_.front();
            gateway_.pop_front();
            mtmsn_ = (mtmsn_ + 1) % 65536;
            mtStatus = 1;
            mtLength = mt_.size();
        }
    }
    sink_(Record("exchange")
              .set("mo", moStatus)
              .set("momsn", momsn_)
              .set("mt", mtStatus)
              .set("mtmsn", mtmsn_)
              .set("mtlen", mtLength)
              .set("queued", gateway_.size()));
    answer("+SBDIX: " + std::to_string(moStatus) + ", " + std::to_string(momsn_) + ", " +
           std::to_string(mtStatus) + ", " + std::to_string(mtmsn_) + ", " + std::to_string(mtLength) + ", " +
           std::to_string(gateway_.size()));
    answer("OK");
}

void SbdModem::queueMt(const Bytes& message) {
    gateway_.push_back(message);
    sink_(Record("mt-queued").set("len", message.size()).hex("hex", message).set("queued", gateway_.size()));
    ring();
}

void SbdModem::ring() {
    sink_(Record("ring"));
    if (!silent) answer("SBDRING");
}

void SbdModem::setIndicator(int which, int value) {
    ind_[which] = value;
    if (cierOn_ && indOn_[which]) report(which);
}

void SbdModem::report(int which) {
    if (indicatorsLost || silent) return;
    sink_(Record("ciev").set("indicator", which).set("value", ind_[which]));
    answer("+CIEV:" + std::to_string(which) + "," + std::to_string(ind_[which]));
}

}  // namespace sbdsim
