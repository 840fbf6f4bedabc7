#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bearers/globalstar/ppp/pppframe.h"
#include "bearers/globalstar/gsstates.h"
#include "bearers/globalstar/pppflags.h"
#include "core/bytes.h"
#include "core/clock.h"
#include "core/eventlog.h"
#include "link/linkrecord.h"

namespace tarvik {

using Ipv4Address = std::array<std::uint8_t, 4>;

// Where the PPP layer's packets go: one PPP frame per call, escaped by `map` (the sender writes it through
// the transmit buffer).
class PppOutput {
public:
    virtual ~PppOutput() = default;
    virtual void sendPPP(std::span<const std::uint8_t> payload, std::int32_t protocol,
                         const EscapeMap& map) = 0;
};

// What the negotiation asks of the rest of the unit when the peer ends the call.
class PppLinkEvents {
public:
    virtual ~PppLinkEvents() = default;
    virtual void setTX(bool on) = 0;  // the transmit lamp (period 1)
    virtual void chooseActive() = 0;  // the link protocol chooses its active bearer again
};

// Where one control protocol (LCP or IPCP) stands, in the names of RFC 1661. It is held as the two
// acknowledgement flags of PppFlags, which the status list shows.
enum class CpState {
    RequestSent,  // neither request acknowledged
    AckReceived,  // the peer acknowledged our request
    AckSent,      // we acknowledged the peer's request
    Opened,       // both
};

// Packet codes of LCP (all) and IPCP (1 to 7).
enum class CpCode : std::uint8_t {
    ConfigureRequest = 1,
    ConfigureAck = 2,
    ConfigureNak = 3,
    ConfigureReject = 4,
    TerminateRequest = 5,
    TerminateAck = 6,
    CodeReject = 7,
    ProtocolReject = 8,
    EchoRequest = 9,
    EchoReply = 10,
    DiscardRequest = 11,
};

// The unit's LCP (RFC 1661) and IPCP (RFC 1332 with the DNS options of RFC 1877). It asks only for an
// ACCM of zero and for an address and two DNS servers, and after a Configure-Nak or Configure-Reject asks
// for the values the peer named or without the options it rejected; it acknowledges most of what the peer
// asks for (authentication is acknowledged and never run), answers echo and termination requests, and
// drives the modem machine's PPP states through the Globalstar link record. A negotiation that gives up
// (ten unanswered requests, or 120 s) ends the call and takes the bearer out of the choice. Every packet
// goes out escaped by lcpAccm.
class PppNegotiation {
public:
    // Our requests are repeated every 3 s, at most 10 times, and the whole negotiation may take 120 s.
    static constexpr float kRequestTimeout = 3;
    static constexpr std::int32_t kMaxRequests = 10;
    static constexpr float kNegotiationLimit = 120;
    // The most a Code-Reject or Protocol-Reject may hold: the 1500 bytes a peer takes while no other MRU is
    // negotiated (the unit never asks for one), so the rejected packet is cut to fit.
    static constexpr std::size_t kMaxRejectPacket = 1500;

    PppNegotiation(PppOutput& out, const EscapeMap& lcpAccm, EscapeMap& ipAccm, PppFlags& flags,
                   LinkRecord& gsLink, PppLinkEvents& events, EventLog& log, Clock& clock);
    PppNegotiation(const PppNegotiation&) = delete;
    PppNegotiation& operator=(const PppNegotiation&) = delete;

    // The start of every call: flags cleared, identifiers 1, every control character escaped in IP frames
    // until the peer's ACCM says otherwise, an ACCM of zero asked for, no IPCP option rejected.
    void pppStart();
    // The modem machine's tick in the negotiating state: repeats or gives up our requests, then asks for
    // what is still missing, and brings the link up when IPCP is open both ways.
    void negotiationStep();
    // The modem machine's terminating state: the next identifier, then 05 lcpId 00 04.
    void sendTerminateRequest();

    // The hand-over of good frames by protocol.
    void lcpPacket(std::span<const std::uint8_t> packet);
    void ipcpPacket(std::span<const std::uint8_t> packet);
    void otherProtocol(std::int32_t protocol, std::span<const std::uint8_t> information);

    CpState lcpState() const;
    CpState ipcpState() const;

    // Our LCP and IPCP packets as they would go out now.
    Bytes lcpConfigureRequest() const;
    Bytes ipcpConfigureRequest() const;

    std::int32_t lcpId = 0;
    std::int32_t ipcpId = 0;
    std::int32_t codeRejectId = 0;      // for the whole run
    std::int32_t protocolRejectId = 0;  // for the whole run
    Ipv4Address localIP{};              // kept after the call ends
    Ipv4Address dnsPrimary{};
    Ipv4Address dnsSecondary{};
    // The ACCM our LCP request asks for in this call: zero at first, the peer's map after its Nak, none
    // (the option left out) after its Reject.
    using AccmValue = std::array<std::uint8_t, 4>;
    std::optional<AccmValue> lcpAccmAsked = AccmValue{};
    // IPCP options of our request that the peer rejected in this call: left out of the next requests.
    std::array<bool, 256> ipcpRejected{};

    // 255 is followed by 1.
    static void advance(std::int32_t& id);

private:
    void setLcp(CpState s);
    void setIpcp(CpState s);
    void enter(GsState s);
    void endCall();
    void giveUp();
    void linkUp();
    void send(std::int32_t protocol, const Bytes& packet);
    void sendCodeReject(std::span<const std::uint8_t> packet);
    float now() { return clock_.secondsSinceMidnight(); }

    void lcpConfigureRequestReceived(std::span<const std::uint8_t> packet);
    void ipcpConfigureRequestReceived(std::span<const std::uint8_t> packet);
    void ipcpConfigureAckReceived(std::span<const std::uint8_t> packet);

    PppOutput& out_;
    const EscapeMap& lcpAccm_;
    EscapeMap& ipAccm_;
    PppFlags& flags_;
    LinkRecord& gsLink_;
    PppLinkEvents& events_;
    EventLog& log_;
    Clock& clock_;
};

// The dotted text of an address.
std::string dottedAddress(const Ipv4Address& a);

}  // namespace tarvik
