/*
 * Wraps outgoing frame sets in the device-ID envelope, UDP and IPv4 and hands them on as PPP
 * payloads; in the other direction it verifies a datagram, filters it by sender and port and gives
 * its contents to the parser. Building and checking share the same two checksum helpers, one
 * adding and one folding. A received payload is either taken whole, when it starts with a marker
 * byte and this unit's ID, or cut into SLIP frames that each carry their own ID.
 */
#include "bearers/globalstar/ppp/ipudp.h"

#include <stdexcept>
#include <string>

#include "bearers/envelope.h"
#include "bearers/slip.h"
#include "core/deviceid.h"

namespace tarvik {

namespace {

constexpr std::size_t kIpHeader = 20;
constexpr std::size_t kUdpHeader = 8;
constexpr std::uint8_t kUdp = 17;

// High byte first, so the bytes 1 and 2 give 258. The caller makes sure that at + 1 lies inside b.
std::uint16_t word(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] * 256 + b[at + 1]);
}

void putWord(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// The pseudo-header's sum: source, destination, protocol and UDP length.
std::uint32_t pseudoHeader(const Ipv4Address& source, const Ipv4Address& destination,
                           std::uint16_t udpLength) {
    return checksumAdd(source, checksumAdd(destination, std::uint32_t(kUdp) + udpLength));
}

// The octets are compared as int, so a configured value outside 0 to 255 matches no address.
bool sameAddress(const Ipv4Address& a, std::int16_t a1, std::int16_t a2, std::int16_t a3, std::int16_t a4) {
    return a[0] == a1 && a[1] == a2 && a[2] == a3 && a[3] == a4;
}

}  // namespace

// Sums add up across calls, which lets the pseudo-header and the datagram be added separately;
// only the last part may have an odd length. The bytes 12 34 56 (hex) add 0x1234 + 0x5600 =
// 0x6834.
std::uint32_t checksumAdd(std::span<const std::uint8_t> bytes, std::uint32_t sum) {
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += std::uint32_t(bytes[i]) << 8 | bytes[i + 1];
    if (i < bytes.size()) sum += std::uint32_t(bytes[i]) << 8;
    return sum;
}

std::uint16_t checksumFold(std::uint32_t sum) {
    // One pass can carry again: 0x1FFFF becomes 0x10000, and only the second pass gives 1.
    while (sum >= 0x10000)
        sum = (sum >> 16) + (sum & 0xFFFF);
    return static_cast<std::uint16_t>(sum);
}

Bytes udpDatagram(const Ipv4Address& source, const Ipv4Address& destination, std::uint16_t sourcePort,
                  std::uint16_t destinationPort, std::uint16_t identification,
                  std::span<const std::uint8_t> payload) {
    const std::size_t n = payload.size();
    // The total length field has 16 bits, so the payload may hold at most 65507 bytes (65507 + 28
    // = 65535). Checked first, because the casts below would cut a larger value silently.
    if (n + kIpHeader + kUdpHeader > 0xFFFF) throw std::length_error("Overflow");
    const auto udpLength = static_cast<std::uint16_t>(n + kUdpHeader);
    // Zero-filled: both checksum fields must be 0 while their sums are taken, and the fields not
    // set below stay 0.
    Bytes d(kIpHeader + kUdpHeader);
    d[0] = 0x45;
    putWord(d, 2, static_cast<std::uint16_t>(n + kIpHeader + kUdpHeader));
    putWord(d, 4, identification);
    d[6] = 0x40;  // don't fragment
    d[8] = 128;
    d[9] = kUdp;
    std::copy(source.begin(), source.end(), d.begin() + 12);
    std::copy(destination.begin(), destination.end(), d.begin() + 16);
    putWord(d, 20, sourcePort);
    putWord(d, 22, destinationPort);
    putWord(d, 24, udpLength);
    d.insert(d.end(), payload.begin(), payload.end());
    // Needs the ports, the length and the payload in place, since the sum runs from the UDP header
    // to the end of the datagram.
    const std::uint32_t udpSum =
        checksumAdd(std::span(d).subspan(kIpHeader), pseudoHeader(source, destination, udpLength));
    putWord(d, 26, static_cast<std::uint16_t>(0xFFFF - checksumFold(udpSum)));
    // Covers only the first 20 bytes, so it comes after every other header field is set.
    putWord(d, 10,
            static_cast<std::uint16_t>(0xFFFF - checksumFold(checksumAdd(std::span(d).first(kIpHeader)))));
    return d;
}

UdpView checkUdpDatagram(std::span<const std::uint8_t> d) {
    UdpView v;
    // Keeps the fixed header fields read below, up to d[19], inside the span.
    if (d.size() < kIpHeader) return v;  // InvalidHeader
    // The low four bits count 32-bit words: 0x45 gives 20 bytes, 0x46 gives 24 with one word of
    // options.
    const std::size_t hl = std::size_t(d[0] & 15) * 4;
    const std::size_t total = word(d, 2);
    if (hl < kIpHeader || (d[0] >> 4) != 4 || d.size() < hl || d.size() < total) return v;
    // The stored checksum is the complement of the rest, so an intact header, checksum included,
    // folds to 0xFFFF.
    if (checksumFold(checksumAdd(d.first(hl))) != 0xFFFF) {
        v.check = DatagramCheck::InvalidChecksum;
        return v;
    }
    // Also keeps total - hl below from wrapping and guarantees the 8 bytes that the UDP reads
    // need. With hl 24 the total must be at least 32.
    if (d[9] != kUdp || total < hl + kUdpHeader) {
        v.check = DatagramCheck::NotUdp;
        return v;
    }
    const auto udp = d.subspan(hl, total - hl);
    if (word(udp, 4) != udp.size()) {
        v.check = DatagramCheck::InvalidUdpLength;
        return v;
    }
    v.source = {d[12], d[13], d[14], d[15]};
    v.destination = {d[16], d[17], d[18], d[19]};
    const auto udpLength = static_cast<std::uint16_t>(udp.size());
    if (checksumFold(checksumAdd(udp, pseudoHeader(v.source, v.destination, udpLength))) != 0xFFFF) {
        v.check = DatagramCheck::InvalidUdpChecksum;
        return v;
    }
    v.check = DatagramCheck::Ok;
    v.sourcePort = word(udp, 0);
    v.destinationPort = word(udp, 2);
    // A view into the received bytes, not a copy: it is valid only as long as they are.
    v.payload = udp.subspan(kUdpHeader);
    return v;
}

GlobalstarIp::GlobalstarIp(const Settings& settings, PppOutput& out, const EscapeMap& ipAccm,
                           const Ipv4Address& localIP, FrameSetSink& parser, EventLog& log)
    : settings_(settings), out_(out), ipAccm_(ipAccm), localIP_(localIP), parser_(parser), log_(log) {}

void GlobalstarIp::SendGlobalstar(const Bytes& data, const std::array<std::int16_t, 4>& address,
                                  std::int32_t sourcePort, std::int32_t destinationPort) {
    try {
        Ipv4Address destination;
        for (std::size_t i = 0; i < 4; ++i) {
            // Checked before the cast, which would turn 256 into 0 and address another host.
            if (address[i] < 0 || address[i] > 255) throw std::out_of_range("Overflow");
            destination[i] = static_cast<std::uint8_t>(address[i]);
        }
        if (sourcePort < 0 || sourcePort > 0xFFFF || destinationPort < 0 || destinationPort > 0xFFFF)
            throw std::out_of_range("Overflow");
        // Throws when the envelope is too long for a datagram; the identification is then not used
        // up, as it advances only afterwards.
        const Bytes datagram = udpDatagram(localIP_, destination, static_cast<std::uint16_t>(sourcePort),
                                           static_cast<std::uint16_t>(destinationPort), ipIdentification,
                                           deviceIdEnvelope(settings_.deviceID, data));
        ++ipIdentification;  // 65535 wraps to 0
        out_.sendPPP(datagram, kProtocolIp, ipAccm_);
    } catch (const std::exception& e) {
        log_.addText1(std::string("<ERROR> SendGlobalstar (") + e.what() + ")");
    }
}

void GlobalstarIp::receiveGlobalstarIP(std::span<const std::uint8_t> datagram) {
    const UdpView v = checkUdpDatagram(datagram);
    switch (v.check) {
        case DatagramCheck::Ok:
            break;
        case DatagramCheck::InvalidHeader:
            log_.addText1("<RX> Globalstar - Invalid IP Header");
            return;
        case DatagramCheck::InvalidChecksum:
            log_.addText1("<RX> Globalstar - Invalid IP Checksum");
            return;
        case DatagramCheck::NotUdp:
            return;
        case DatagramCheck::InvalidUdpLength:
            log_.addText1("<RX> Globalstar - Invalid UDP Length");
            return;
        case DatagramCheck::InvalidUdpChecksum:
            log_.addText1("<RX> Globalstar - Invalid UDP Checksum");
            return;
    }
    const Settings& s = settings_;
    const bool fromServer = sameAddress(v.source, s.gsAddress1, s.gsAddress2, s.gsAddress3, s.gsAddress4);
    // An address that is set as both current and previous counts as the current server. A first
    // octet of 0 switches the previous server off.
    const bool fromPrevious =
        !fromServer && s.gsPrevAddress1 != 0 &&
        sameAddress(v.source, s.gsPrevAddress1, s.gsPrevAddress2, s.gsPrevAddress3, s.gsPrevAddress4);
    if (!fromServer && !fromPrevious) {
        log_.addText1("<RX> Globalstar - Not from Server [" + dottedAddress(v.source) + "]");
        return;
    }
    if (v.destinationPort != s.gsReceivePort) {
        log_.addText1("<RX> Globalstar - Invalid Port (" + std::to_string(v.destinationPort) + ")");
        return;
    }
    const auto payload = v.payload;
    // Four bytes are the marker and the three after it. A payload with a marker but another ID is
    // not dropped here; it goes on to the framed decoder.
    if (payload.size() >= 4 && (payload[0] == 0xFE || payload[0] == 0xFC) &&
        envelopeId(&payload[1]) == s.deviceID) {
        // Transparent data or a file-transfer reply, unframed: only the current server's count.
        if (fromServer) parser_.parse("GS", Bytes(payload.begin(), payload.end()), false);
        return;
    }
    // Frames from the previous server are still parsed, with the flag telling the parser where
    // they came from.
    decodeFramed(payload, fromPrevious);
}

void GlobalstarIp::decodeFramed(std::span<const std::uint8_t> payload, bool fromPrevious) {
    // A decoder of this datagram alone: what follows its last flag is dropped.
    SlipDecoder slip(payload.size() + 1);
    for (std::uint8_t c : payload) {
        SlipDecoder::Outcome outcome;
        const Bytes* contents = nullptr;
        // False until a frame is finished; one datagram may hold several, and a bad one does not
        // stop those after it.
        if (!slip.feed(c, outcome, contents)) continue;
        if (outcome == SlipDecoder::Outcome::BadChecksum) {
            log_.addText1("<RX> Globalstar - Bad Checksum");
        } else if (outcome == SlipDecoder::Outcome::Good) {
            const std::int32_t id = envelopeId(contents->data());
            if (id != settings_.deviceID) {
                log_.addText1("<RX> Globalstar - Incorrect ID (" + IDtostr(id) + ")");
            } else {
                // The parser gets the frame set without the ID in front.
                parser_.parse("GS", Bytes(contents->begin() + kDeviceIdBytes, contents->end()), fromPrevious);
            }
        }
    }
}

}  // namespace tarvik
