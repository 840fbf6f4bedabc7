#include "dispatch/commands.h"

#include <charconv>
#include <string>
#include <vector>

#include "dispatch/messages.h"

namespace dispatchsim {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Splits off the first word; `rest` keeps the remainder without its leading blanks.
std::string_view nextWord(std::string_view& rest) {
    rest = trim(rest);
    std::size_t end = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : trim(rest.substr(end));
    return word;
}

std::optional<int> number(std::string_view text, int max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || value < 0 || value > max)
        return std::nullopt;
    return value;
}

struct Failure {
    std::string text;
};

Bytes needHex(std::string_view text) {
    auto bytes = fromHex(text);
    if (!bytes) throw Failure{"bad hex bytes"};
    return *bytes;
}

std::vector<std::uint8_t> needAddress(std::string_view text) {
    auto a = parseIPv4(text);
    if (!a) throw Failure{"bad IPv4 address"};
    return *a;
}

void noMore(std::string_view rest) {
    if (!rest.empty()) throw Failure{"unexpected words"};
}

}  // namespace

CommandOutcome runCommand(DispatchServer& server, std::string_view line, std::int64_t now) {
    CommandOutcome out;
    std::string_view rest = trim(line);
    out.record.set("line", std::string(rest));
    std::string_view cmd = nextWord(rest);
    auto queued = [&](const Bytes& message) {
        int id = server.queue(message, now);
        if (id <= 0) throw Failure{"empty message"};
        out.record.set("id", id);
    };
    try {
        if (cmd.empty()) {
            throw Failure{"empty command"};
        } else if (cmd == "text") {
            queued(textMessage(bytesOf(rest)));
        } else if (cmd == "text-from") {
            std::string_view sender = nextWord(rest);
            if (sender.empty()) throw Failure{"missing sender"};
            queued(taggedTextMessage(bytesOf(sender), bytesOf(rest)));
        } else if (cmd == "poll") {
            noMore(rest);
            queued(message(msgtype::kPoll));
        } else if (cmd == "settings") {
            Bytes block = needHex(rest);
            if (block.size() != kSettingsBlockSize) throw Failure{"the settings block has 51 bytes"};
            queued(message(msgtype::kSettings, block));
        } else if (cmd == "settings-request") {
            noMore(rest);
            queued(message(msgtype::kSettingsRequest));
        } else if (cmd == "server-ip") {
            auto address = needAddress(nextWord(rest));
            std::vector<std::uint8_t> gs;
            if (!rest.empty()) gs = needAddress(nextWord(rest));
            noMore(rest);
            queued(serverIpMessage(address, gs));
        } else if (cmd == "server-ip-request") {
            noMore(rest);
            queued(message(msgtype::kServerIpRequest));
        } else if (cmd == "raw") {
            auto type = number(nextWord(rest), 255);
            if (!type) throw Failure{"bad message type"};
            queued(message(static_cast<std::uint8_t>(*type), needHex(rest)));
        } else if (cmd == "once") {
            auto seq = number(nextWord(rest), 3);
            auto type = number(nextWord(rest), 255);
            if (!seq || !type) throw Failure{"usage: once SEQ TYPE [HEX]"};
            Bytes msg = message(static_cast<std::uint8_t>(*type), needHex(rest));
            if (msg.size() > 255) throw Failure{"a single frame holds at most 255 bytes"};
            if (!server.sendOnce(*seq, msg)) throw Failure{"not sent"};
        } else if (cmd == "frameset") {
            Bytes fs = needHex(rest);
            if (fs.empty()) throw Failure{"empty frame set"};
            if (!server.sendFrameSet(fs)) throw Failure{"not sent"};
        } else if (cmd == "datagram") {
            Bytes d = needHex(rest);
            if (d.empty()) throw Failure{"empty datagram"};
            if (!server.sendRaw(d)) throw Failure{"not sent"};
        } else if (cmd == "unframed") {
            std::string_view kind = nextWord(rest);
            std::uint8_t k = 0;
            if (kind == "fe" || kind == "FE")
                k = 0xFE;
            else if (kind == "fc" || kind == "FC")
                k = 0xFC;
            else
                throw Failure{"kind is fe or fc"};
            if (!server.sendUnframed(k, needHex(rest))) throw Failure{"not sent"};
        } else if (cmd == "silent") {
            std::string_view v = nextWord(rest);
            noMore(rest);
            if (v != "on" && v != "off") throw Failure{"silent on|off"};
            server.core().setSilent(v == "on");
        } else if (cmd == "drop") {
            std::string_view what = nextWord(rest);
            auto n = number(nextWord(rest), 1000000);
            noMore(rest);
            if (!n) throw Failure{"bad count"};
            if (what == "in")
                server.dropIncoming(*n);
            else if (what == "out")
                server.dropOutgoing(*n);
            else if (what == "acks")
                server.core().withholdAcks(*n);
            else
                throw Failure{"drop in|out|acks N"};
        } else if (cmd == "file-loss") {
            auto percent = number(nextWord(rest), 100);
            std::optional<int> seed = 1;
            if (!rest.empty()) seed = number(nextWord(rest), 1000000);
            noMore(rest);
            if (!percent || !seed) throw Failure{"usage: file-loss PERCENT [SEED]"};
            server.files().setLoss(*percent, static_cast<unsigned>(*seed));
        } else if (cmd == "file-restart") {
            noMore(rest);
            if (!server.files().requestRestart()) throw Failure{"no file transfer"};
        } else if (cmd == "status") {
            noMore(rest);
            out.record = server.core().status();
            std::optional<Endpoint> to = server.target();
            if (to)
                out.record.set("unit", to->text());
            else
                out.record.setNull("unit");
            return out;
        } else if (cmd == "quit") {
            out.quit = true;
        } else {
            throw Failure{"unknown command"};
        }
        out.record.set("ok", true);
    } catch (const Failure& f) {
        out.record.set("ok", false).set("error", f.text);
    }
    return out;
}

}  // namespace dispatchsim
