#pragma once

// Doubles and helpers for the Globalstar data path tests: a serial port writer that can stall part-way,
// a recorder of PPP packets and of the link events, hex texts, PPP frames built by the test itself (a
// bitwise FCS-16, not the program's table), and tshark as an independent checker.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bearers/globalstar/ppp/negotiation.h"
#include "bearers/globalstar/ppp/txbuffer.h"
#include "core/bytes.h"

namespace tarvik::test {

// "7E FF 03" -> bytes; blanks are ignored.
inline Bytes hex(std::string_view text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string hexOf(std::span<const std::uint8_t> b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) s += ' ';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// The FCS-16 of RFC 1662, bit by bit.
inline std::uint16_t bitwiseFcs(std::span<const std::uint8_t> bytes) {
    std::uint16_t fcs = 0xFFFF;
    for (std::uint8_t b : bytes) {
        fcs ^= b;
        for (int k = 0; k < 8; ++k)
            fcs = (fcs & 1) ? static_cast<std::uint16_t>((fcs >> 1) ^ 0x8408)
                            : static_cast<std::uint16_t>(fcs >> 1);
    }
    return static_cast<std::uint16_t>(fcs ^ 0xFFFF);
}

// A frame as a peer would send it: `content` (address to information, as given) with its FCS, every
// control character, 7D and 7E escaped, between two flags.
inline Bytes peerFrame(const Bytes& content) {
    Bytes plain = content;
    const std::uint16_t fcs = bitwiseFcs(content);
    plain.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
    plain.push_back(static_cast<std::uint8_t>(fcs >> 8));
    Bytes out{0x7E};
    for (std::uint8_t b : plain) {
        if (b < 0x20 || b == 0x7D || b == 0x7E) {
            out.push_back(0x7D);
            out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0x7E);
    return out;
}

// FF 03, the two protocol bytes and the packet.
inline Bytes withHeader(std::int32_t protocol, const Bytes& packet) {
    Bytes b{0xFF, 0x03, static_cast<std::uint8_t>(protocol >> 8), static_cast<std::uint8_t>(protocol & 0xFF)};
    b.insert(b.end(), packet.begin(), packet.end());
    return b;
}

// A serial port writer in memory. `takeAtMost` bytes per write (0: everything) models a port whose
// output stalls part-way, as a real one does when the modem holds the line.
class FakeWriter : public SerialWriter {
public:
    bool open = true;
    bool cts = true;
    std::size_t queued = 0;
    std::size_t takeAtMost = 0;
    bool fail = false;
    std::vector<Bytes> writes;  // what each write handed over
    Bytes wire;                 // every byte the port took, in order

    bool isOpen() const override { return open; }
    bool clearToSend() const override { return cts; }
    std::size_t outQueue() override { return queued; }
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        if (fail) throw std::runtime_error("Input/output error");
        writes.emplace_back(bytes.begin(), bytes.end());
        const std::size_t n = takeAtMost == 0 ? bytes.size() : std::min(bytes.size(), takeAtMost);
        wire.insert(wire.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
};

// The packets the negotiation and the UDP sender hand to the frame sender.
class RecordingOutput : public PppOutput {
public:
    struct Sent {
        Bytes payload;
        std::int32_t protocol;
        bool allEscaped;  // the map escapes every control character
        bool noneEscaped;
    };
    std::vector<Sent> sent;
    void sendPPP(std::span<const std::uint8_t> payload, std::int32_t protocol,
                 const EscapeMap& map) override {
        sent.push_back({Bytes(payload.begin(), payload.end()), protocol,
                        std::all_of(map.begin(), map.end(), [](bool b) { return b; }),
                        std::none_of(map.begin(), map.end(), [](bool b) { return b; })});
    }
};

class RecordingEvents : public PppLinkEvents {
public:
    std::vector<std::string> calls;
    void setTX(bool on) override { calls.push_back(on ? "setTX(true)" : "setTX(false)"); }
    void chooseActive() override { calls.push_back("chooseActive"); }
};

// Runs a program with its arguments, without a shell; its standard output, or nothing when it failed.
inline std::string runProgram(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null) ::dup2(::fileno(null), 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t r;
    while ((r = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, std::size_t(r));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// A classic pcap file of one record per packet.
inline std::string writePcap(const std::string& name, std::uint32_t linkType,
                             const std::vector<Bytes>& packets) {
    const auto path =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".pcap");
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    u32(0xA1B2C3D4);
    u16(2);
    u16(4);
    u32(0);
    u32(0);
    u32(65535);
    u32(linkType);
    for (const Bytes& p : packets) {
        u32(0);
        u32(0);
        u32(static_cast<std::uint32_t>(p.size()));
        u32(static_cast<std::uint32_t>(p.size()));
        f.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
    }
    return path.string();
}

// tshark's fields of each packet, one line per packet, fields separated by ",".
inline std::vector<std::string> tsharkFields(const std::string& pcap, const std::vector<std::string>& options,
                                             const std::vector<std::string>& fields) {
    std::vector<std::string> argv{"tshark", "-r", pcap};
    for (const auto& o : options) {
        argv.push_back("-o");
        argv.push_back(o);
    }
    argv.insert(argv.end(), {"-T", "fields", "-E", "separator=,"});
    for (const auto& f : fields) {
        argv.push_back("-e");
        argv.push_back(f);
    }
    const std::string text = runProgram(argv);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::filesystem::remove(pcap);
    return lines;
}

// tshark on a byte-stuffed PPP stream (link type 147 read as PPP in HDLC-like framing, 16-bit FCS).
inline std::vector<std::string> tsharkPpp(const std::vector<Bytes>& frames,
                                          const std::vector<std::string>& fields) {
    return tsharkFields(
        writePcap("ppp", 147, frames),
        {"uat:user_dlts:\"User 0 (DLT=147)\",\"ppp_raw_hdlc\",\"0\",\"\",\"0\",\"\"", "ppp.fcs_type:16-Bit"},
        fields);
}

// tshark on raw IPv4 datagrams (link type 101) with both checksums checked.
inline std::vector<std::string> tsharkIp(const std::vector<Bytes>& datagrams,
                                         const std::vector<std::string>& fields) {
    return tsharkFields(writePcap("ipv4", 101, datagrams),
                        {"ip.check_checksum:TRUE", "udp.check_checksum:TRUE"}, fields);
}

}  // namespace tarvik::test
