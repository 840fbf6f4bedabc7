#pragma once

#include <cstdint>
#include <span>

#include "bearers/framesetsink.h"
#include "bearers/globalstar/globalstarbearer.h"
#include "bearers/globalstar/globalstarstate.h"
#include "bearers/globalstar/ppp/ipudp.h"
#include "bearers/globalstar/ppp/negotiation.h"
#include "bearers/globalstar/ppp/pppframe.h"
#include "bearers/globalstar/ppp/txbuffer.h"
#include "bearers/globalstar/pppflags.h"
#include "core/clock.h"
#include "core/eventlog.h"
#include "core/settings.h"
#include "core/timer.h"
#include "link/linkrecord.h"

namespace tarvik {

// The Globalstar data path as the bearer's sender, the modem machine and its receive tick use it: the
// transmit buffer in front of serComm4, the PPP frame decoder with the hand-over of good frames by
// protocol, LCP and IPCP, and UDP in IPv4. It holds no state of its own beyond its parts; the run's buffer
// and escape maps stay in GlobalstarState, the negotiation flags in PppFlags and the machine's fields in
// gsLink.
class GlobalstarPpp : public GlobalstarDataPath, private PppOutput {
public:
    struct Parts {
        GlobalstarState& globalstar;
        PppFlags& flags;
        LinkRecord& gsLink;
        const Settings& settings;
        SerialWriter& serComm4;
        Timer& timer4;
        Clock& clock;
        EventLog& log;
        PppLinkEvents& events;
        FrameSetSink& parser;
    };

    explicit GlobalstarPpp(Parts parts);

    // The bearer's sender (sends only while the call is on line: the link protocol asks first).
    bool portOpen() override { return port_.isOpen(); }
    void SendGlobalstar(const Bytes& frameSet, const std::array<std::int16_t, 4>& address,
                        std::int32_t sourcePort, std::int32_t destinationPort) override {
        ip_.SendGlobalstar(frameSet, address, sourcePort, destinationPort);
    }

    // The buffered writer of the Globalstar port (AT commands with reset false, "+++" with reset true).
    void writeComm(std::span<const std::uint8_t> stream, bool reset = false) { tx_.writeComm(stream, reset); }

    // Decodes received bytes while a call carries PPP and hands each good frame over: LCP and IPCP to the
    // negotiation, IPv4 to the UDP receiver, anything else to the rule for unknown protocols. A frame that
    // outgrows the decoder's bound is logged once.
    void receive(std::span<const std::uint8_t> bytes);

    // One PPP frame through the transmit buffer.
    void sendPPP(std::span<const std::uint8_t> payload, std::int32_t protocol, const EscapeMap& map) override;

    GsTransmitBuffer& transmitBuffer() { return tx_; }
    PppNegotiation& negotiation() { return ppp_; }
    GlobalstarIp& ip() { return ip_; }
    const PppDecoder& decoder() const { return decoder_; }

private:
    void handOver(std::int32_t protocol, std::span<const std::uint8_t> information);

    EventLog& log_;
    SerialWriter& port_;
    GsTransmitBuffer tx_;
    PppNegotiation ppp_;
    GlobalstarIp ip_;
    PppDecoder decoder_;  // lives for the whole run, across calls and re-opens of the port
};

}  // namespace tarvik
