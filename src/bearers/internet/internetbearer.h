#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bearers/framesetsink.h"
#include "bearers/internet/internetlinkbearer.h"
#include "bearers/slip.h"
#include "core/bytes.h"
#include "core/eventlog.h"
#include "core/settings.h"
#include "core/timehelpers.h"
#include "core/udpsocket.h"
#include "bearers/framesetsink.h"
#include "link/linkports.h"
#include "link/linkrecord.h"

namespace tarvik {

// The Internet bearer: the link protocol in UDP datagrams through the socket Winsock3.
//
// To the server: one datagram per send, to the server address ([IP] Address1..4) and [CDPD] TransmitPort,
// holding the device-ID envelope of the data, SLIP-framed when [CDPD] Packetize is on.
//
// From the server, whatever Packetize says: SLIP frames (ID + frame set), or an unframed datagram whose
// first byte is 0xFE (transparent data) or 0xFC (file-transfer reply) followed by the device ID. A datagram
// is taken only from the server address, or from the previous server address ([IP] PrevAddress1..4) while
// its first octet is not 0; the check compares the sender's IPv4 address only (no port, no name lookup).
// The protocol carries no authentication: this address check is the whole of the sender check.
class InternetBearer : public InternetSender {
public:
    // The most unescaped bytes one frame may collect before it is thrown away (a frame set is at most
    // 1020 bytes, plus the ID and the CRC).
    static constexpr std::size_t kFrameBufferLimit = 4096;

    InternetBearer(Settings& settings, EventLog& log, TimeHelpers& time, UdpSocket& winsock3,
                   LinkRecord& internetLink, LinkWindow& window, FrameSetSink& parser);

    InternetBearer(const InternetBearer&) = delete;
    InternetBearer& operator=(const InternetBearer&) = delete;

    // Sends `data` to the server (nothing while the socket is not bound); `both`: a reply to a server
    // address message, also sent to the previous server when one is set and it differs from the server.
    void sendInternet(const Bytes& data, bool both) override;
    bool socketBound() override { return winsock3_.state() == 1; }

    // The socket's data-arrival event: one datagram and its sender's dotted IPv4 address.
    void IPData(const Bytes& datagram, const std::string& sender);
    // The socket's error event.
    void socketError(const std::string& description);

    // The keep-alive, the first step of the modem supervision tick: a single 0x00 after [IP] Check seconds
    // without Internet traffic in either direction, while the bearer is ready and working; [IP] Check
    // 64800 switches it off.
    void keepAlive();

    // The dotted texts of the server and the previous server address, built from the settings at each use.
    std::string serverAddress() const;
    std::string previousAddress() const;

    UdpSocket& socket() { return winsock3_; }
    const SlipDecoder& rxState() const { return rx_; }

private:
    void decodeFramed(const Bytes& datagram, const std::string& sender, bool fromPrevious);

    Settings& settings_;
    EventLog& log_;
    TimeHelpers& time_;
    UdpSocket& winsock3_;
    LinkRecord& internetLink_;
    LinkWindow& window_;
    FrameSetSink& parser_;
    SlipDecoder rx_{kFrameBufferLimit};  // lives for the whole run, across re-binds
};

}  // namespace tarvik
