#pragma once

// The far side of the unit's Globalstar modem port, written from the modem's AT dialogue and from RFC 1661,
// 1662 and 1332 (PPP, its HDLC-like framing, IPCP), RFC 791 and 768 (IPv4, UDP): the modem in command mode
// (escape, hang-up, reset, message indication, the status query, the dial command answered by a bare
// "CONNECT", the network's short-message dial request), and during a call the network's PPP peer (LCP with
// its own request carrying an ACCM, IPCP that gives the unit its address by a Configure-Nak, echo requests,
// a frame of a protocol the unit does not know) and the IP network behind it, which carries the unit's UDP
// datagrams to the dispatch server and back. Plain C++: bytes in, bytes out, one record per event.
// Nothing here comes from the terminal's own code.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gssim {

using Bytes = std::vector<std::uint8_t>;
using Address = std::array<std::uint8_t, 4>;

// One JSON record, built field by field.
class Record {
public:
    explicit Record(const std::string& ev) { add("ev", ev); }
    Record& add(const std::string& key, const std::string& value);
    Record& add(const std::string& key, long long value);
    Record& add(const std::string& key, bool value);
    Record& hex(const std::string& key, const Bytes& value);
    std::string json(long long t) const;

private:
    std::string fields_;
};

std::string hexText(const Bytes& b);
std::optional<Bytes> parseHex(const std::string& text);
std::string dotted(const Address& a);
std::optional<Address> parseAddress(const std::string& text);

// The FCS-16 of RFC 1662, bit by bit.
std::uint16_t fcs16(const Bytes& bytes);
// The Internet checksum of RFC 1071 over `bytes`, folded and complemented.
std::uint16_t inetChecksum(const Bytes& bytes);

struct Options {
    bool service = true;
    bool registered = true;
    int rssi = 3;
    int connectMs = 500;  // from "ATD#777" to "CONNECT"; below 0: "NO CARRIER" at once
    Address unitAddress{10, 64, 0, 23};
    Address peerAddress{10, 64, 0, 1};
    Address dns1{10, 64, 0, 2}, dns2{10, 64, 0, 3};
    std::uint32_t peerAccm = 0x000A0000;  // the ACCM the peer asks for in its LCP request
    int echoMs = 3000;                    // echo requests while the link is up; 0 none
    bool unknownProtocol = true;          // one frame of protocol 0x8057 once the link is up
    // Relay mode: a real PPP peer (pppd) is the network. During a call the unit's bytes go to it and its
    // bytes to the unit as they come; its frames are only decoded for the record, never answered here.
    bool relay = false;
};

// The datagram channel of relay mode, both ways on a byte stream (the guest's serial port): each datagram
// is the byte 0xA5, its length (two bytes, high byte first, at most kMaxDatagram) and its bytes. A byte
// where a frame should start that is not 0xA5, or a length beyond the limit, is skipped (and counted).
class DatagramFramer {
public:
    static constexpr std::uint8_t kStart = 0xA5;
    static constexpr std::size_t kMaxDatagram = 4096;

    static Bytes frame(const Bytes& datagram);
    // The datagrams that the bytes complete, in order.
    std::vector<Bytes> feed(const Bytes& bytes);
    std::size_t skipped() const { return skipped_; }

private:
    Bytes buffer_;
    std::size_t skipped_ = 0;
};

class Network {
public:
    // Where the bytes and events go: to the unit's line, to the dispatch server (UDP payload with the
    // addresses and ports the unit used), the modem lines (CTS, CD), and the record.
    std::function<void(const Bytes&)> toUnit;
    std::function<void(const Bytes& payload, const Address& to, int toPort, int fromPort)> toServer;
    std::function<void(bool cts, bool cd)> lines;
    std::function<void(const Record&)> record;

    explicit Network(Options options);

    void start(long long nowMs);  // the modem is attached: CTS on
    void fromUnit(const Bytes& bytes, long long nowMs);
    void fromServer(const Bytes& payload, long long nowMs);  // a datagram the dispatch server sent back
    // Relay mode: bytes from the real PPP peer. They reach the unit only during a call.
    void fromPeer(const Bytes& bytes, long long nowMs);
    // Relay mode: where the unit's bytes go during a call.
    std::function<void(const Bytes&)> toPeer;
    void tick(long long nowMs);
    // A control command (see the README); false with `error` set when it is not known.
    bool command(const std::string& line, long long nowMs, std::string& error);

    bool online() const { return dataMode_; }

private:
    enum class Cp { Closed, RequestSent, AckReceived, AckSent, Opened };
    struct Protocol {
        bool localAcked = false;  // our request was acknowledged
        bool peerAcked = false;   // we acknowledged the unit's request
        std::uint8_t id = 0;
        long long lastRequest = -1;
        int requests = 0;
    };

    void note(const Record& r) {
        if (record) record(r);
    }
    void setLines(bool cts, bool cd);
    void reply(const std::string& text);
    void commandLine(const std::string& line, long long nowMs);
    void startCall(long long nowMs, bool byNetwork);
    void endCall(const std::string& why);
    void frameBytes(const Bytes& bytes, long long nowMs);
    void frame(const Bytes& plain, long long nowMs);
    void sendFrame(std::uint16_t protocol, const Bytes& info);
    void sendPacket(std::uint16_t protocol, std::uint8_t code, std::uint8_t id, const Bytes& data);
    void lcp(std::uint8_t code, std::uint8_t id, const Bytes& data, const Bytes& whole, long long nowMs);
    void ipcp(std::uint8_t code, std::uint8_t id, const Bytes& data, long long nowMs);
    void ip(const Bytes& datagram);
    // A UDP datagram in IPv4 taken apart and recorded as `ev`; false (with an `ip-bad` record) when it is
    // not one or its lengths or checksums are wrong.
    struct Udp {
        Address src, dst;
        int sport = 0, dport = 0;
        Bytes payload;
    };
    bool readUdp(const Bytes& datagram, const std::string& ev, Udp& udp);
    // Relay mode: the HDLC-like frames of one direction, decoded only to be recorded.
    struct Unstuffer {
        Bytes rx;
        bool inFrame = false, escape = false;
    };
    void observe(Unstuffer& u, const Bytes& bytes, bool fromUnit, long long nowMs);
    void observed(const Bytes& plain, bool fromUnit, long long nowMs);
    void lcpRequest(long long nowMs);
    void ipcpRequest(long long nowMs);
    void checkUp(long long nowMs);

    Options o_;
    bool cts_ = false, cd_ = false;
    bool started_ = false;
    // Command mode.
    std::string text_;
    long long connectAt_ = -1;
    // Data mode.
    bool dataMode_ = false;
    Bytes rx_;
    bool inFrame_ = false;
    bool escape_ = false;
    std::uint32_t unitAccm_ = 0xFFFFFFFF;  // what the unit asked for; LCP always escapes every control byte
    Protocol lcp_, ipcp_;
    bool up_ = false;
    long long upAt_ = -1;
    long long lastEcho_ = -1;
    std::uint8_t echoId_ = 0;
    bool unknownSent_ = false;
    long long endAt_ = -1;  // the network ends the call after the unit's Terminate-Request was answered
    std::uint16_t ipId_ = 1;
    // Where the unit's datagrams went: the server's address and port, the unit's port.
    Address server_{};
    int serverPort_ = 0;
    int unitPort_ = 0;
    bool heardUnit_ = false;
    // Relay mode.
    Unstuffer unitFrames_, peerFrames_;
    std::size_t peerDropped_ = 0;  // peer bytes outside a call
};

}  // namespace gssim
