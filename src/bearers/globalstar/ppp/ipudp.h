#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bearers/framesetsink.h"
#include "bearers/globalstar/ppp/negotiation.h"
#include "bearers/globalstar/ppp/pppframe.h"
#include "core/bytes.h"
#include "core/eventlog.h"
#include "core/settings.h"

namespace tarvik {

// The checksum of RFC 1071 over 16-bit words, high byte first (a last odd byte is the high byte of a word),
// added to `sum` without folding.
std::uint32_t checksumAdd(std::span<const std::uint8_t> bytes, std::uint32_t sum = 0);
// The sum folded to 16 bits.
std::uint16_t checksumFold(std::uint32_t sum);

// One IPv4 datagram holding one UDP datagram: 20-byte header (version 4, no options, don't fragment,
// time to live 128, protocol 17, header checksum), 8-byte UDP header with the checksum over the
// pseudo-header, then the payload.
Bytes udpDatagram(const Ipv4Address& source, const Ipv4Address& destination, std::uint16_t sourcePort,
                  std::uint16_t destinationPort, std::uint16_t identification,
                  std::span<const std::uint8_t> payload);

// What the checks of a received datagram found, in the order they run.
enum class DatagramCheck {
    Ok,
    InvalidHeader,       // header length below 20, version not 4, or fewer bytes than the header or the total
    InvalidChecksum,     // the header does not verify
    NotUdp,              // another protocol, or no room for a UDP header: dropped without a word
    InvalidUdpLength,    // the UDP length is not the total length less the header
    InvalidUdpChecksum,  // the UDP checksum (pseudo-header included) does not verify; 0 exempts nothing
};

struct UdpView {
    DatagramCheck check = DatagramCheck::InvalidHeader;
    Ipv4Address source{};
    Ipv4Address destination{};
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    // Up to the IPv4 total length: bytes after it are outside every checksum and never read.
    std::span<const std::uint8_t> payload;
};

// The checks of a received datagram; the header may carry options (the UDP header follows it).
UdpView checkUdpDatagram(std::span<const std::uint8_t> datagram);

// UDP with the dispatch server over the Globalstar PPP link. Each datagram carries the device-ID envelope.
class GlobalstarIp {
public:
    // `localIP`: the address IPCP gave the unit; `ipAccm`: the escape map of IP frames.
    GlobalstarIp(const Settings& settings, PppOutput& out, const EscapeMap& ipAccm,
                 const Ipv4Address& localIP, FrameSetSink& parser, EventLog& log);
    GlobalstarIp(const GlobalstarIp&) = delete;
    GlobalstarIp& operator=(const GlobalstarIp&) = delete;

    // One datagram of the device-ID envelope of `data` to `address` (octets 0 to 255), as a PPP frame of
    // protocol 0x21. A value that does not fit its field logs "<ERROR> SendGlobalstar (Overflow)" and
    // nothing goes out.
    void SendGlobalstar(const Bytes& data, const std::array<std::int16_t, 4>& address,
                        std::int32_t sourcePort, std::int32_t destinationPort);

    // A datagram out of a good PPP frame of protocol 0x21: only datagrams from the server or the previous
    // server to [GS] ReceivePort are taken; their frame sets go to the parser as "GS".
    void receiveGlobalstarIP(std::span<const std::uint8_t> datagram);

    // Carried by the next datagram; runs for the whole run, 65535 followed by 0.
    std::uint16_t ipIdentification = 0;

private:
    void decodeFramed(std::span<const std::uint8_t> payload, bool fromPrevious);

    const Settings& settings_;
    PppOutput& out_;
    const EscapeMap& ipAccm_;
    const Ipv4Address& localIP_;
    FrameSetSink& parser_;
    EventLog& log_;
};

}  // namespace tarvik
