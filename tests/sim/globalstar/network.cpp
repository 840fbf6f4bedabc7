/*
 * Plays a cellular-style satellite modem and the network behind it, driven by incoming bytes and a
 * caller-supplied millisecond clock. Unit bytes enter through fromUnit(), which treats them as AT
 * command text or, during a call, as PPP; dataMode_ decides which. A dial only sets a deadline, so
 * tick() must be called regularly: it connects the call, repeats requests, sends echoes and drops
 * the carrier. Received frames pass from unstuffing through FCS and length checks to LCP, IPCP or
 * UDP handling, and link-up needs both protocols acknowledged both ways. In relay mode another
 * peer does the negotiating and frames are only decoded for the record.
 */
#include "globalstar/network.h"

#include <cstdio>
#include <sstream>

namespace gssim {

// ---- records and helpers ----

namespace {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Reads four bytes, high byte first. There is no bounds check here: the caller must know that at +
// 3 is inside b.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           b[at + 3];
}

// Appends in network order, high byte first. The FCS of a PPP frame travels low byte first, so
// sendFrame() does not use this for it.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v & 0xFF));
}

constexpr std::uint16_t kLcp = 0xC021, kIpcp = 0x8021, kIp = 0x0021;
// The magic number of our side of the link. The Echo-Reply in lcp() spells out the same four bytes
// one by one, so both places must change together.
constexpr std::uint32_t kMagic = 0x12345678;

// The table is indexed by the packet code itself, so its order is fixed: 1 is Configure-Request, 9
// is Echo-Request. Code 0 and codes from 12 up give "?".
const char* codeName(std::uint8_t code) {
    static const char* names[] = {"?",
                                  "Configure-Request",
                                  "Configure-Ack",
                                  "Configure-Nak",
                                  "Configure-Reject",
                                  "Terminate-Request",
                                  "Terminate-Ack",
                                  "Code-Reject",
                                  "Protocol-Reject",
                                  "Echo-Request",
                                  "Echo-Reply",
                                  "Discard-Request"};
    return code < 12 ? names[code] : "?";
}

}  // namespace

// Every field is stored with a leading comma, which json() relies on. Keys are not checked for
// duplicates: adding one twice writes it twice.
Record& Record::add(const std::string& key, const std::string& value) {
    fields_ += "," + quoted(key) + ":" + quoted(value);
    return *this;
}
// Callers cast smaller integers to long long, because an int converts equally well to long long
// and to bool and the call would be ambiguous.
Record& Record::add(const std::string& key, long long value) {
    fields_ += "," + quoted(key) + ":" + std::to_string(value);
    return *this;
}
Record& Record::add(const std::string& key, bool value) {
    fields_ += "," + quoted(key) + ":" + (value ? "true" : "false");
    return *this;
}
Record& Record::hex(const std::string& key, const Bytes& value) {
    return add(key, hexText(value));
}
// The time comes first, so the leading comma of the first stored field fits.
// Record("reply").add("text", std::string("OK")).json(5) gives {"t":5,"ev":"reply","text":"OK"}.
std::string Record::json(long long t) const {
    return "{\"t\":" + std::to_string(t) + fields_ + "}";
}

std::string hexText(const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Separators are removed before the digits are paired, so "7E-ff:03" and "7 Eff03" both give three
// bytes. An odd number of digits gives nullopt, while empty text gives an empty byte vector.
std::optional<Bytes> parseHex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':' && c != '-') digits += c;
    if (digits.size() % 2) return std::nullopt;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(digits.c_str() + i, "%2x", &v) != 1) return std::nullopt;
        out.push_back(std::uint8_t(v));
    }
    return out;
}

std::string dotted(const Address& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

std::optional<Address> parseAddress(const std::string& text) {
    unsigned a, b, c, d;
    char end;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4) return std::nullopt;
    if (a > 255 || b > 255 || c > 255 || d > 255) return std::nullopt;
    return Address{std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)};
}

// Takes bits low end first, which is why the polynomial appears in its reversed form, 0x8408, and
// the register shifts right. The result is already complemented, ready to be sent low byte first.
std::uint16_t fcs16(const Bytes& bytes) {
    std::uint16_t fcs = 0xFFFF;
    for (std::uint8_t b : bytes) {
        fcs ^= b;
        for (int k = 0; k < 8; ++k)
            fcs = (fcs & 1) ? std::uint16_t((fcs >> 1) ^ 0x8408) : std::uint16_t(fcs >> 1);
    }
    return std::uint16_t(~fcs);
}

// Adds 16-bit words, high byte first; an odd last byte counts as the high half of a word padded
// with zero. For FF FF 00 02 the sum 0x10001 folds to 2 and the result is 0xFFFD. Run over data
// that includes its own correct checksum, it gives 0, which is how readUdp() checks.
std::uint16_t inetChecksum(const Bytes& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        sum += std::uint32_t(bytes[i]) << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    // Folding can itself carry, so it repeats until the upper half is empty.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

// ---- the modem ----

Network::Network(Options options) : o_(options) {}

// Repeated states are swallowed, so a callback or record means a real change. started_ lets the
// first call through even when it matches the initial member values.
void Network::setLines(bool cts, bool cd) {
    if (cts == cts_ && cd == cd_ && started_) return;
    cts_ = cts;
    cd_ = cd;
    started_ = true;
    if (lines) lines(cts, cd);
    note(Record("lines").add("cts", cts).add("cd", cd));
}

void Network::start(long long) {
    setLines(true, false);
}

// Wraps the text in CR LF on both sides and sends it raw, not as a PPP frame, whatever mode the
// modem is in.
void Network::reply(const std::string& text) {
    const std::string line = "\r\n" + text + "\r\n";
    if (toUnit) toUnit(Bytes(line.begin(), line.end()));
    note(Record("reply").add("text", text));
}

void Network::fromUnit(const Bytes& bytes, long long nowMs) {
    if (dataMode_) {
        const std::string s(bytes.begin(), bytes.end());
        // The search covers this chunk only: during a call, an escape split over two calls of
        // fromUnit() is not put together.
        const std::size_t escape = s.find("+++");
        // The escape sequence comes alone, between frames.
        const bool betweenFrames = o_.relay ? unitFrames_.rx.empty() : !inFrame_;
        if (escape != std::string::npos && betweenFrames && s.find('\x7E') == std::string::npos) {
            // Leaves data mode but not the call: cd_ stays on, and a later ATH finds it and ends
            // the call. It must be cleared before the nested fromUnit() below, which would
            // otherwise read the rest as PPP.
            dataMode_ = false;
            note(Record("escape").add("data", true));
            reply("OK");
            // The rest of the chunk is command text, so "+++ATH\r" gets two OKs, one for the
            // escape and one for the hang-up.
            fromUnit(Bytes(bytes.begin() + std::ptrdiff_t(escape + 3), bytes.end()), nowMs);
            return;
        }
        if (o_.relay) {
            // Recording works on a copy of the stream's meaning; the peer receives the bytes
            // exactly as they came, flags and escapes included.
            observe(unitFrames_, bytes, true, nowMs);
            if (toPeer) toPeer(bytes);
            return;
        }
        frameBytes(bytes, nowMs);
        return;
    }
    // Text is kept between calls, so a command may arrive in pieces and runs only once its
    // carriage return is there.
    text_.append(bytes.begin(), bytes.end());
    std::size_t at;
    // Outside data mode an escape is removed without an answer, before lines are split, so
    // "+++ATZ\r" is read as ATZ.
    while ((at = text_.find("+++")) != std::string::npos) {
        text_.erase(at, 3);
        note(Record("escape").add("data", false));
    }
    while ((at = text_.find('\r')) != std::string::npos) {
        std::string line = text_.substr(0, at);
        text_.erase(0, at + 1);
        // With CR LF endings the LF is left at the head of the next line: "ATH\r\nATZ\r" yields
        // "ATH", then "\nATZ", which is trimmed to "ATZ". Lines left empty are ignored.
        while (!line.empty() && (line[0] == '\n' || line[0] == '\r'))
            line.erase(0, 1);
        if (!line.empty()) commandLine(line, nowMs);
    }
    // Complete lines are gone by now, so this bounds only an unfinished one.
    if (text_.size() > 1000) {
        note(Record("violation").add("what", "command line too long"));
        text_.clear();
    }
}

// Commands must match exactly, letter case included; anything else gets ERROR.
void Network::commandLine(const std::string& line, long long nowMs) {
    note(Record("at").add("command", line));
    if (line == "ATH" || line == "ATH0") {
        // Tests cd_ rather than dataMode_, which an escape has already cleared while the call was
        // still up. With no carrier the command still gets its OK.
        if (cd_) endCall("hang-up");
        reply("OK");
    } else if (line == "ATZ") {
        if (cd_) endCall("reset");
        reply("OK");
    } else if (line == "AT" || line == "AT$QCSMSA=1") {
        reply("OK");
    } else if (line == "AT$QCSTATUS") {
        reply(std::string("SERVICE AVAILABLE: ") + (o_.service ? "YES" : "NO"));
        reply(std::string("REGISTRATION: ") + (o_.registered ? "YES" : "NO"));
        reply("RSSI: " + std::to_string(o_.rssi));
        reply("OK");
    } else if (line == "ATD#777") {
        // A failed dial is answered here. A successful one gets no answer yet: only a deadline is
        // set, and tick() sends CONNECT when it has passed.
        if (o_.connectMs < 0 || !o_.service || !o_.registered)
            reply("NO CARRIER");
        else
            connectAt_ = nowMs + o_.connectMs;
    } else {
        reply("ERROR");
    }
}

// Puts all per-call state back to its start, so no half-received frame, acknowledgement or server
// address survives from an earlier call. echoId_ and ipId_ are left alone and count on across
// calls.
void Network::startCall(long long nowMs, bool byNetwork) {
    dataMode_ = true;
    rx_.clear();
    inFrame_ = escape_ = false;
    // Until the unit states its own map, every control character is escaped towards it.
    unitAccm_ = 0xFFFFFFFF;
    lcp_ = Protocol{};
    ipcp_ = Protocol{};
    up_ = false;
    unknownSent_ = false;
    endAt_ = -1;
    heardUnit_ = false;
    unitFrames_ = Unstuffer{};
    peerFrames_ = Unstuffer{};
    // CTS keeps its present state; only the carrier comes on.
    setLines(cts_, true);
    // The text is made a std::string explicitly because a plain const char* would choose the bool
    // overload of add().
    note(Record("call").add("by", std::string(byNetwork ? "network" : "dial")));
    // Our first request a second after "CONNECT" (at once when the network starts PPP), then every 3 s.
    lcp_.lastRequest = byNetwork ? nowMs - 3000 : nowMs - 2000;
    // In relay mode the first request is left to the real peer.
    if (byNetwork && !o_.relay) lcpRequest(nowMs);
}

// Clears the pending dial and the pending drop too, so tick() cannot act on an old deadline.
void Network::endCall(const std::string& why) {
    // Read before dataMode_ is cleared. NO CARRIER goes out only when the network drops a call in
    // data mode; after ATH or ATZ the command's own OK is the answer.
    const bool wasData = dataMode_;
    dataMode_ = false;
    up_ = false;
    connectAt_ = -1;
    endAt_ = -1;
    setLines(cts_, false);
    note(Record("hangup").add("why", why));
    if (wasData && why == "network") reply("NO CARRIER");
}

void Network::tick(long long nowMs) {
    // CONNECT goes out before startCall(), so the unit sees it ahead of the carrier change and of
    // any PPP frame.
    if (connectAt_ >= 0 && nowMs >= connectAt_) {
        connectAt_ = -1;
        reply("CONNECT");
        startCall(nowMs, false);
    }
    if (!dataMode_) return;
    // Stands before the relay return below, so the delayed drop works in both modes.
    if (endAt_ >= 0 && nowMs >= endAt_) {
        endCall("network");
        return;
    }
    if (o_.relay) return;  // the real peer negotiates and sends its own echo requests
    // Repeats the request every 3 s until it is acknowledged, and this path stops once ten have
    // been sent in the call.
    if (!lcp_.localAcked && nowMs - lcp_.lastRequest >= 3000 && lcp_.requests < 10) lcpRequest(nowMs);
    // IPCP waits until LCP is acknowledged in both directions. Its lastRequest starts at -1, so
    // with a clock already past 3 s the first request goes out on the first tick after that.
    if (lcp_.localAcked && lcp_.peerAcked && !ipcp_.localAcked && nowMs - ipcp_.lastRequest >= 3000 &&
        ipcp_.requests < 10)
        ipcpRequest(nowMs);
    if (!up_) return;
    // checkUp() sets lastEcho_, so with the default of 3000 the first echo request leaves 3 s
    // after link-up, not at once.
    if (o_.echoMs > 0 && nowMs - lastEcho_ >= o_.echoMs) {
        lastEcho_ = nowMs;
        Bytes magic;
        put16(magic, std::uint16_t(kMagic >> 16));
        put16(magic, std::uint16_t(kMagic & 0xFFFF));
        sendPacket(kLcp, 9, ++echoId_, magic);
        note(Record("echo-request").add("id", (long long)echoId_));
    }
    // Sent once per call, half a second after link-up. The four bytes are laid out like a control
    // packet: code 1, id 1, length 4. A Protocol-Reject in return is recorded by lcp().
    if (o_.unknownProtocol && !unknownSent_ && nowMs - upAt_ >= 500) {
        unknownSent_ = true;
        sendFrame(0x8057, {1, 1, 0, 4});
        note(Record("unknown-protocol-out").add("protocol", 0x8057LL));
    }
}

// Takes a verb and at most one argument; further words are ignored. The comma expressions set
// error and then return false; on success error is left untouched.
bool Network::command(const std::string& line, long long nowMs, std::string& error) {
    std::istringstream in(line);
    std::string verb, arg;
    in >> verb >> arg;
    if (verb == "sms") {
        // Refused during a call because reply() would put plain text into the middle of the PPP
        // stream.
        if (dataMode_) return error = "in a call", false;
        reply("SMS");
    } else if (verb == "network-ppp") {
        if (dataMode_) return error = "in a call", false;
        startCall(nowMs, true);
    } else if (verb == "carrier" && (arg == "on" || arg == "off")) {
        // Moves the line alone: the call, its negotiation and dataMode_ stay as they are. The same
        // holds for "cts".
        setLines(cts_, arg == "on");
    } else if (verb == "cts" && (arg == "on" || arg == "off")) {
        setLines(arg == "on", cd_);
    } else if (verb == "no-carrier") {
        if (!dataMode_) return error = "no call", false;
        endCall("network");
    } else if (verb == "echo") {
        // A missing or non-numeric argument reads as 0, which turns the echo requests off.
        o_.echoMs = std::atoi(arg.c_str());
    } else if (verb == "status") {
        note(Record("status")
                 .add("data", dataMode_)
                 .add("up", up_)
                 .add("cts", cts_)
                 .add("cd", cd_)
                 .add("unit", dotted(o_.unitAddress)));
    } else {
        return error = "unknown command", false;
    }
    return true;
}

// ---- PPP ----

void Network::frameBytes(const Bytes& bytes, long long nowMs) {
    for (std::uint8_t c : bytes) {
        if (c == 0x7E) {
            // One flag both closes a frame and opens the next. Two flags in a row leave rx_ empty,
            // and nothing is handed on.
            if (inFrame_ && !rx_.empty()) frame(rx_, nowMs);
            rx_.clear();
            inFrame_ = true;
            escape_ = false;
        } else if (!inFrame_) {
            note(Record("violation").add("what", "bytes before a flag").hex("hex", {c}));
        } else if (c == 0x7D) {
            escape_ = true;
        } else {
            // An escaped byte has bit 5 flipped: 7D 23 stands for 03, and 7D 5E for 7E.
            rx_.push_back(escape_ ? std::uint8_t(c ^ 0x20) : c);
            escape_ = false;
            if (rx_.size() > 4096) {
                note(Record("violation").add("what", "frame too long"));
                // Leaving the frame state makes the rest of the overlong frame be ignored until
                // the next flag, where reception picks up again.
                rx_.clear();
                inFrame_ = false;
            }
        }
    }
}

// Checks from the outside in, so each read is covered by an earlier size check, and a frame that
// fails is recorded and dropped without an answer. Four bytes is the least that can hold a
// protocol field and the FCS.
void Network::frame(const Bytes& plain, long long nowMs) {
    if (plain.size() < 4) return note(Record("violation").add("what", "short frame").hex("hex", plain));
    const Bytes content(plain.begin(), plain.end() - 2);
    // The FCS arrives low byte first, unlike the other two-byte fields here.
    const std::uint16_t fcs = std::uint16_t(plain[plain.size() - 2] | plain.back() << 8);
    if (fcs16(content) != fcs) return note(Record("violation").add("what", "bad FCS").hex("hex", plain));
    std::size_t at = 0;
    // The address and control bytes are optional, so frames with and without FF 03 are both read.
    if (content.size() >= 2 && content[0] == 0xFF && content[1] == 0x03) at = 2;
    if (at >= content.size()) return note(Record("violation").add("what", "no protocol"));
    std::uint16_t protocol = content[at++];
    // An odd first byte is a complete, compressed protocol number: 21 alone means IP, as 00 21
    // does. An even one, such as C0 in C0 21, needs a second byte.
    if ((protocol & 1) == 0) {
        if (at >= content.size()) return note(Record("violation").add("what", "no protocol"));
        protocol = std::uint16_t(protocol << 8 | content[at++]);
    }
    const Bytes info(content.begin() + std::ptrdiff_t(at), content.end());
    if (protocol == kIp) return ip(info);
    if (protocol != kLcp && protocol != kIpcp) {
        return note(Record("unknown-protocol-in").add("protocol", (long long)protocol).hex("hex", info));
    }
    if (info.size() < 4) return note(Record("violation").add("what", "short packet").hex("hex", info));
    const std::size_t length = std::size_t(info[2]) << 8 | info[3];
    // The length counts the four header bytes, so 4 means no data. Bytes beyond it are padding and
    // are cut off below.
    if (length < 4 || length > info.size())
        return note(Record("violation").add("what", "bad packet length").hex("hex", info));
    const Bytes whole(info.begin(), info.begin() + std::ptrdiff_t(length));
    const Bytes data(whole.begin() + 4, whole.end());
    note(Record(protocol == kLcp ? "lcp-in" : "ipcp-in")
             .add("code", std::string(codeName(info[0])))
             .add("id", (long long)info[1])
             .hex("hex", data));
    if (protocol == kLcp)
        lcp(info[0], info[1], data, whole, nowMs);
    else
        ipcp(info[0], info[1], data, nowMs);
}

// The order matters: the FCS is taken over the plain content, appended, and only then is
// everything escaped, FCS included, because a checksum byte may itself equal a flag.
void Network::sendFrame(std::uint16_t protocol, const Bytes& info) {
    Bytes content{0xFF, 0x03};
    put16(content, protocol);
    content.insert(content.end(), info.begin(), info.end());
    const std::uint16_t fcs = fcs16(content);
    content.push_back(std::uint8_t(fcs & 0xFF));
    content.push_back(std::uint8_t(fcs >> 8));
    // Control protocols escape every control character; other frames those the unit asked for.
    const std::uint32_t map = protocol == kLcp ? 0xFFFFFFFF : unitAccm_;
    Bytes out{0x7E};
    for (std::uint8_t b : content) {
        // The test for b < 0x20 also keeps the shift inside the 32-bit map. With map 0x000A0000,
        // bits 17 and 19 are set, so 0x11 goes out as 7D 31 and 0x13 as 7D 33, while 0x0D passes
        // unchanged.
        if (b == 0x7E || b == 0x7D || (b < 0x20 && ((map >> b) & 1))) {
            out.push_back(0x7D);
            out.push_back(std::uint8_t(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0x7E);
    if (toUnit) toUnit(out);
}

void Network::sendPacket(std::uint16_t protocol, std::uint8_t code, std::uint8_t id, const Bytes& data) {
    Bytes p{code, id};
    // The length includes code, id and itself: six bytes of options give 10.
    put16(p, std::uint16_t(data.size() + 4));
    p.insert(p.end(), data.begin(), data.end());
    sendFrame(protocol, p);
    note(Record(protocol == kLcp ? "lcp-out" : "ipcp-out")
             .add("code", std::string(codeName(code)))
             .add("id", (long long)id)
             .hex("hex", data));
}

// Resets the 3 s timer and counts the attempt. With the default ACCM the options are 02 06 00 0A
// 00 00 and 05 06 12 34 56 78: the character map and the magic number.
void Network::lcpRequest(long long nowMs) {
    lcp_.lastRequest = nowMs;
    ++lcp_.requests;
    Bytes options{2, 6};
    put16(options, std::uint16_t(o_.peerAccm >> 16));
    put16(options, std::uint16_t(o_.peerAccm & 0xFFFF));
    options.insert(options.end(), {5, 6});
    put16(options, std::uint16_t(kMagic >> 16));
    put16(options, std::uint16_t(kMagic & 0xFFFF));
    // Each request takes a new id, and lcp() accepts only an acknowledgement of the latest one.
    sendPacket(kLcp, 1, ++lcp_.id, options);
}

void Network::ipcpRequest(long long nowMs) {
    ipcp_.lastRequest = nowMs;
    ++ipcp_.requests;
    // Option 3 carries our own address: 03 06 0A 40 00 01 for the default 10.64.0.1.
    Bytes options{3, 6};
    options.insert(options.end(), o_.peerAddress.begin(), o_.peerAddress.end());
    sendPacket(kIpcp, 1, ++ipcp_.id, options);
}

void Network::lcp(std::uint8_t code, std::uint8_t id, const Bytes& data, const Bytes& whole,
                  long long nowMs) {
    switch (code) {
        case 1: {  // the unit's request: every option is taken; its ACCM applies to our IP frames
            // Walks type, length, value triples. A length below 2 stops the walk, since it cannot
            // even cover its own header and a 0 would never advance.
            for (std::size_t at = 0; at + 2 <= data.size() && data[at + 1] >= 2;) {
                const std::size_t len = data[at + 1];
                if (at + len > data.size()) break;
                // Takes effect for non-LCP frames from here on; the acknowledgement below is LCP
                // and is fully escaped regardless.
                if (data[at] == 2 && len == 6) unitAccm_ = be32(data, at + 2);
                at += len;
            }
            // An acknowledgement must repeat the options unchanged, so data goes back as received.
            sendPacket(kLcp, 2, id, data);
            lcp_.peerAcked = true;
            checkUp(nowMs);
            return;
        }
        case 2:
            // A late acknowledgement of an earlier request has another id and does not count.
            if (id == lcp_.id) lcp_.localAcked = true;
            checkUp(nowMs);
            return;
        case 3:
        case 4:
            lcpRequest(nowMs);
            return;
        case 5:  // the unit ends the call: answered, then the network drops the carrier
            sendPacket(kLcp, 6, id, data);
            // Stops echo requests and server datagrams at once, while data mode lasts until tick()
            // reaches endAt_.
            up_ = false;
            endAt_ = nowMs + 500;
            return;
        case 6:
            endCall("terminated");
            return;
        case 8:
            note(Record("protocol-reject")
                     .add("protocol", data.size() >= 2 ? (long long)(data[0] << 8 | data[1]) : -1LL));
            return;
        case 9: {
            Bytes reply(data);
            // The reply carries our magic number in place of the unit's; any data after those four
            // bytes is returned unchanged.
            if (reply.size() >= 4) reply[0] = 0x12, reply[1] = 0x34, reply[2] = 0x56, reply[3] = 0x78;
            sendPacket(kLcp, 10, id, reply);
            return;
        }
        case 10:
            // The magic is recorded as -1 when the reply is too short to hold one.
            note(Record("echo-reply")
                     .add("id", (long long)id)
                     .add("magic", data.size() >= 4 ? (long long)be32(data, 0) : -1LL));
            return;
        default:
            (void)whole;
            return;
    }
}

void Network::ipcp(std::uint8_t code, std::uint8_t id, const Bytes& data, long long nowMs) {
    switch (code) {
        case 1: {  // the unit asks for its addresses: what it asks differently is answered with a Nak
            Bytes nak, reject;
            for (std::size_t at = 0; at + 2 <= data.size() && data[at + 1] >= 2;) {
                const std::size_t len = data[at + 1];
                if (at + len > data.size()) break;
                const std::uint8_t type = data[at];
                const Address* want = type == 3     ? &o_.unitAddress
                                      : type == 129 ? &o_.dns1
                                      : type == 131 ? &o_.dns2
                                                    : nullptr;
                if (want == nullptr || len != 6) {
                    reject.insert(reject.end(), data.begin() + std::ptrdiff_t(at),
                                  data.begin() + std::ptrdiff_t(at + len));
                } else if (!std::equal(want->begin(), want->end(), data.begin() + std::ptrdiff_t(at + 2))) {
                    nak.insert(nak.end(), {type, 6});
                    nak.insert(nak.end(), want->begin(), want->end());
                }
                at += len;
            }
            // A reject goes first and alone. The values to correct are sent as a Nak once the unit
            // asks again without the rejected options.
            if (!reject.empty())
                sendPacket(kIpcp, 4, id, reject);
            else if (!nak.empty())
                sendPacket(kIpcp, 3, id, nak);
            else {
                sendPacket(kIpcp, 2, id, data);
                // Set only on a full acknowledgement, so the link cannot come up while the unit
                // still holds another address.
                ipcp_.peerAcked = true;
            }
            checkUp(nowMs);
            return;
        }
        case 2:
            if (id == ipcp_.id) ipcp_.localAcked = true;
            checkUp(nowMs);
            return;
        case 3:
        case 4:
            ipcpRequest(nowMs);
            return;
        case 5:
            sendPacket(kIpcp, 6, id, data);
            return;
        default:
            return;
    }
}

// Called after every step that may complete the negotiation, since the four acknowledgements can
// arrive in differing order. The up_ test keeps link-up to one record and stops later calls from
// restarting the echo timer.
void Network::checkUp(long long nowMs) {
    if (up_ || !(lcp_.localAcked && lcp_.peerAcked && ipcp_.localAcked && ipcp_.peerAcked)) return;
    up_ = true;
    upAt_ = nowMs;
    lastEcho_ = nowMs;
    note(Record("link-up").add("unit", dotted(o_.unitAddress)));
}

// ---- IPv4 and UDP ----

bool Network::readUdp(const Bytes& d, const std::string& ev, Udp& u) {
    auto bad = [&](const std::string& why) {
        note(Record("ip-bad").add("why", why).hex("hex", d));
        return false;
    };
    if (d.size() < 20 || (d[0] >> 4) != 4) return bad("not IPv4");
    // The low four bits count 32-bit words: 0x45 gives 5, so 20 bytes; larger values mean IP
    // options, which are skipped.
    const std::size_t ihl = std::size_t(d[0] & 15) * 4;
    const std::size_t total = std::size_t(d[2]) << 8 | d[3];
    // total may be smaller than d; the bytes beyond it are ignored.
    if (ihl < 20 || total < ihl || total > d.size()) return bad("length");
    if (inetChecksum(Bytes(d.begin(), d.begin() + std::ptrdiff_t(ihl))) != 0) return bad("header checksum");
    if (d[9] != 17) return bad("not UDP");
    if (total < ihl + 8) return bad("UDP header");
    const Bytes udp(d.begin() + std::ptrdiff_t(ihl), d.begin() + std::ptrdiff_t(total));
    const std::size_t udpLength = std::size_t(udp[4]) << 8 | udp[5];
    if (udpLength != udp.size()) return bad("UDP length");
    // The UDP checksum also covers a pseudo header: both addresses (bytes 12 to 19), a zero,
    // protocol 17 and the UDP length. It is built only for the sum.
    Bytes pseudo(d.begin() + 12, d.begin() + 20);
    pseudo.insert(pseudo.end(), {0, 17});
    put16(pseudo, std::uint16_t(udp.size()));
    pseudo.insert(pseudo.end(), udp.begin(), udp.end());
    if (inetChecksum(pseudo) != 0) return bad("UDP checksum");
    u.src = Address{d[12], d[13], d[14], d[15]};
    u.dst = Address{d[16], d[17], d[18], d[19]};
    u.sport = udp[0] << 8 | udp[1];
    u.dport = udp[2] << 8 | udp[3];
    u.payload.assign(udp.begin() + 8, udp.end());
    note(Record(ev)
             .add("src", dotted(u.src))
             .add("dst", dotted(u.dst))
             .add("sport", (long long)u.sport)
             .add("dport", (long long)u.dport)
             .add("len", (long long)u.payload.size())
             .hex("hex", u.payload));
    return true;
}

void Network::ip(const Bytes& d) {
    Udp u;
    if (!readUdp(d, "udp-in", u)) return;
    // A foreign source address is recorded, but the datagram still goes on to the server.
    if (u.src != o_.unitAddress) note(Record("violation").add("what", "source is not the unit's address"));
    // The latest datagram decides: fromServer() uses these as the source of its answers, so they
    // appear to come from where the unit last sent.
    server_ = u.dst;
    serverPort_ = u.dport;
    unitPort_ = u.sport;
    heardUnit_ = true;
    if (toServer) toServer(u.payload, u.dst, u.dport, u.sport);
}

// Wraps a payload in UDP and IPv4 and frames it for the unit. It is dropped before link-up, or
// before the unit has sent anything, as no return address is known then. In relay mode up_ is
// never set, so payloads given here are always dropped.
void Network::fromServer(const Bytes& payload, long long) {
    if (!up_ || !heardUnit_) {
        note(Record("udp-dropped").add("len", (long long)payload.size()));
        return;
    }
    Bytes udp;
    // The ports are those of the unit's datagram turned round: the server's is now the source.
    put16(udp, std::uint16_t(serverPort_));
    put16(udp, std::uint16_t(unitPort_));
    put16(udp, std::uint16_t(payload.size() + 8));
    // The checksum field must be zero while the sum is taken; the result is filled in below.
    put16(udp, 0);
    udp.insert(udp.end(), payload.begin(), payload.end());
    Bytes pseudo(server_.begin(), server_.end());
    pseudo.insert(pseudo.end(), o_.unitAddress.begin(), o_.unitAddress.end());
    pseudo.insert(pseudo.end(), {0, 17});
    put16(pseudo, std::uint16_t(udp.size()));
    pseudo.insert(pseudo.end(), udp.begin(), udp.end());
    std::uint16_t sum = inetChecksum(pseudo);
    // In UDP over IPv4 a zero checksum means none was computed, so a computed 0 is sent as its
    // equal, 0xFFFF.
    if (sum == 0) sum = 0xFFFF;
    udp[6] = std::uint8_t(sum >> 8);
    udp[7] = std::uint8_t(sum & 0xFF);
    Bytes ip{0x45, 0};
    // For a payload of 100 bytes the UDP length is 108 and this total is 128.
    put16(ip, std::uint16_t(20 + udp.size()));
    put16(ip, ipId_++);
    // Don't-fragment flag with offset 0, time to live 64, protocol 17 (UDP), and a zero header
    // checksum until it is computed.
    ip.insert(ip.end(), {0x40, 0, 64, 17, 0, 0});
    ip.insert(ip.end(), server_.begin(), server_.end());
    ip.insert(ip.end(), o_.unitAddress.begin(), o_.unitAddress.end());
    // Must come before the UDP part is appended, as the IPv4 checksum covers the header alone.
    const std::uint16_t hsum = inetChecksum(ip);
    ip[10] = std::uint8_t(hsum >> 8);
    ip[11] = std::uint8_t(hsum & 0xFF);
    ip.insert(ip.end(), udp.begin(), udp.end());
    sendFrame(kIp, ip);
    note(Record("udp-out").add("len", (long long)payload.size()).hex("hex", payload));
}

}  // namespace gssim

// ---- relay mode ----

namespace gssim {

void Network::fromPeer(const Bytes& bytes, long long nowMs) {
    // Outside a call the unit expects modem text, so peer bytes are counted and dropped, not kept
    // for the next call.
    if (!dataMode_) {
        peerDropped_ += bytes.size();
        note(Record("peer-dropped").add("len", (long long)bytes.size()));
        return;
    }
    observe(peerFrames_, bytes, false, nowMs);
    if (toUnit) toUnit(bytes);
}

// The same unstuffing as frameBytes(), but with its state in u, so the two directions can each be
// in the middle of a frame without mixing.
void Network::observe(Unstuffer& u, const Bytes& bytes, bool fromUnit, long long nowMs) {
    for (std::uint8_t c : bytes) {
        if (c == 0x7E) {
            if (u.inFrame && !u.rx.empty()) observed(u.rx, fromUnit, nowMs);
            u.rx.clear();
            u.inFrame = true;
            u.escape = false;
        } else if (!u.inFrame) {
            // Stray bytes are recorded only from the unit; from the peer they are passed over
            // silently.
            if (fromUnit) note(Record("violation").add("what", "bytes before a flag").hex("hex", {c}));
        } else if (c == 0x7D) {
            u.escape = true;
        } else {
            u.rx.push_back(u.escape ? std::uint8_t(c ^ 0x20) : c);
            u.escape = false;
            if (u.rx.size() > 4096) {
                note(Record(fromUnit ? "violation" : "peer-bad").add("what", "frame too long"));
                u.rx.clear();
                u.inFrame = false;
            }
        }
    }
}

// A frame that went by, recorded under the names the own peer uses: "-in" from the unit, "-out" from the
// peer. The peer may have agreed to address-and-control-field and protocol-field compression.
void Network::observed(const Bytes& plain, bool fromUnit, long long nowMs) {
    // The direction decides the event name, so faults of the unit can be told from those of the
    // peer.
    auto bad = [&](const std::string& what) {
        note(Record(fromUnit ? "violation" : "peer-bad").add("what", what).hex("hex", plain));
    };
    if (plain.size() < 4) return bad("short frame");
    const Bytes content(plain.begin(), plain.end() - 2);
    const std::uint16_t fcs = std::uint16_t(plain[plain.size() - 2] | plain.back() << 8);
    if (fcs16(content) != fcs) return bad("bad FCS");
    std::size_t at = 0;
    if (content.size() >= 2 && content[0] == 0xFF && content[1] == 0x03) at = 2;
    if (at >= content.size()) return bad("no protocol");
    std::uint16_t protocol = content[at++];
    if ((protocol & 1) == 0) {
        if (at >= content.size()) return bad("no protocol");
        protocol = std::uint16_t(protocol << 8 | content[at++]);
    }
    const Bytes info(content.begin() + std::ptrdiff_t(at), content.end());
    const std::string way = fromUnit ? "-in" : "-out";
    if (protocol == kIp) {
        Udp u;
        // The result is not needed: readUdp() has already written either the datagram or the
        // reason it was refused.
        readUdp(info, fromUnit ? "udp-in" : "udp-out", u);
        return;
    }
    if (protocol != kLcp && protocol != kIpcp) {
        note(Record("frame" + way).add("protocol", (long long)protocol).hex("hex", info));
        return;
    }
    if (info.size() < 4) return bad("short packet");
    const std::size_t length = std::size_t(info[2]) << 8 | info[3];
    if (length < 4 || length > info.size()) return bad("bad packet length");
    const Bytes data(info.begin() + 4, info.begin() + std::ptrdiff_t(length));
    const std::uint8_t code = info[0], id = info[1];
    note(Record((protocol == kLcp ? "lcp" : "ipcp") + way)
             .add("code", std::string(codeName(code)))
             .add("id", (long long)id)
             .hex("hex", data));
    if (protocol != kLcp) return;
    // Echo traffic gets a second record under the names tick() and lcp() use, so it reads the same
    // in both modes.
    if (code == 9 && !fromUnit) note(Record("echo-request").add("id", (long long)id));
    if (code == 10 && fromUnit)
        note(Record("echo-reply")
                 .add("id", (long long)id)
                 .add("magic", data.size() >= 4 ? (long long)be32(data, 0) : -1LL));
    // The unit ends the call: the network drops the carrier half a second later, as without relay.
    if (code == 5 && fromUnit && endAt_ < 0) endAt_ = nowMs + 500;
}

// ---- the datagram channel ----

Bytes DatagramFramer::frame(const Bytes& datagram) {
    Bytes out{kStart, std::uint8_t(datagram.size() >> 8), std::uint8_t(datagram.size() & 0xFF)};
    out.insert(out.end(), datagram.begin(), datagram.end());
    return out;
}

// Input may be cut anywhere; an incomplete frame waits in buffer_. A5 00 02 11 returns nothing,
// and a following 22 completes the datagram 11 22. A length of 0 yields an empty datagram.
std::vector<Bytes> DatagramFramer::feed(const Bytes& bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::vector<Bytes> out;
    std::size_t at = 0;
    while (at < buffer_.size()) {
        if (buffer_[at] != kStart) {
            ++at, ++skipped_;
            continue;
        }
        if (buffer_.size() - at < 3) break;
        const std::size_t length = std::size_t(buffer_[at + 1]) << 8 | buffer_[at + 2];
        // Only the start byte is skipped, not the claimed length, because a real frame may begin
        // at the very next byte.
        if (length > kMaxDatagram) {
            ++at, ++skipped_;
            continue;
        }
        if (buffer_.size() - at < 3 + length) break;
        out.emplace_back(buffer_.begin() + std::ptrdiff_t(at + 3),
                         buffer_.begin() + std::ptrdiff_t(at + 3 + length));
        at += 3 + length;
    }
    // Removes what was read or skipped in one go; the start of an unfinished frame stays at the
    // front for the next call.
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(at));
    return out;
}

}  // namespace gssim
