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
};

}  // namespace gssim
