/*
 * Joins the parts of the PPP path: sendPPP frames a payload and puts it in the transmit buffer,
 * while receive runs incoming bytes through one decoder and passes finished frames on by protocol
 * number. The negotiation answers through sendPPP, so receiving bytes can itself cause sending.
 */
#include "bearers/globalstar/ppp/datapath.h"

namespace tarvik {

// ip_ holds a reference to ppp_.localIP, so an address that IPCP brings later is used without
// telling ip_. This is why ppp_ is declared before ip_.
GlobalstarPpp::GlobalstarPpp(Parts p)
    : log_(p.log),
      port_(p.serComm4),
      tx_(p.globalstar.gsTxBuffer, p.serComm4, p.timer4, p.log),
      ppp_(*this, p.globalstar.lcpAccm, p.globalstar.ipAccm, p.flags, p.gsLink, p.events, p.log, p.clock),
      ip_(p.settings, *this, p.globalstar.ipAccm, ppp_.localIP, p.parser, p.log) {}

void GlobalstarPpp::sendPPP(std::span<const std::uint8_t> payload, std::int32_t protocol,
                            const EscapeMap& map) {
    tx_.writeComm(pppFrame(payload, protocol, map), false);
}

void GlobalstarPpp::receive(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t c : bytes) {
        const PppDecoder::Result r = decoder_.feed(c);
        if (r.outcome == PppDecoder::Outcome::Frame)
            handOver(r.protocol, r.information);
        else if (r.outcome == PppDecoder::Outcome::Overflow)
            log_.addText1("<RX> Globalstar - PPP frame too long");
    }
}

void GlobalstarPpp::handOver(std::int32_t protocol, std::span<const std::uint8_t> information) {
    switch (protocol) {
        case kProtocolLcp:
            ppp_.lcpPacket(information);
            break;
        case kProtocolIpcp:
            ppp_.ipcpPacket(information);
            break;
        case kProtocolIp:
            ip_.receiveGlobalstarIP(information);
            break;
        default:
            ppp_.otherProtocol(protocol, information);
    }
}

}  // namespace tarvik
