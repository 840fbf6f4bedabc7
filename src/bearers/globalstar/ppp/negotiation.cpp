#include "bearers/globalstar/ppp/negotiation.h"

#include <algorithm>
#include <optional>

#include "core/timehelpers.h"

namespace tarvik {

namespace {

// A control-protocol packet: code, identifier, length (big-endian, counting the header), data. Bytes past
// the length are padding.
struct Packet {
    std::uint8_t code;
    std::uint8_t id;
    std::span<const std::uint8_t> whole;  // header and data, as many bytes as the length gives
    std::span<const std::uint8_t> data;
};

// Nothing for a packet shorter than its header, shorter than its length field, or with a length field
// that cannot even hold the header.
std::optional<Packet> readPacket(std::span<const std::uint8_t> info) {
    if (info.size() < 4) return std::nullopt;
    const std::size_t length = std::size_t(info[2]) * 256 + info[3];
    if (length < 4 || length > info.size()) return std::nullopt;
    return Packet{info[0], info[1], info.first(length), info.subspan(4, length - 4)};
}

// Configuration options: type, length (counting type and length), value.
struct Option {
    std::uint8_t type;
    std::span<const std::uint8_t> whole;
    std::span<const std::uint8_t> value;
};

// Every option has a length of at least 2 and ends inside the data.
bool wellFormed(std::span<const std::uint8_t> options) {
    std::size_t at = 0;
    while (at < options.size()) {
        if (options.size() - at < 2) return false;
        const std::size_t length = options[at + 1];
        if (length < 2 || length > options.size() - at) return false;
        at += length;
    }
    return true;
}

// Walks well-formed options in order.
template <typename F>
void forEachOption(std::span<const std::uint8_t> options, F&& f) {
    for (std::size_t at = 0; at < options.size();) {
        const std::size_t length = options[at + 1];
        const auto whole = options.subspan(at, length);
        f(Option{whole[0], whole, whole.subspan(2)});
        at += length;
    }
}

Bytes packetOf(CpCode code, std::int32_t id, std::span<const std::uint8_t> data) {
    const std::size_t length = data.size() + 4;
    Bytes p(length);
    p[0] = static_cast<std::uint8_t>(code);
    p[1] = static_cast<std::uint8_t>(id & 0xFF);
    p[2] = static_cast<std::uint8_t>(length >> 8);
    p[3] = static_cast<std::uint8_t>(length & 0xFF);
    std::copy(data.begin(), data.end(), p.begin() + 4);
    return p;
}

// The received packet with another code, everything else as it came.
Bytes withCode(const Packet& p, CpCode code) {
    Bytes out(p.whole.begin(), p.whole.end());
    out[0] = static_cast<std::uint8_t>(code);
    return out;
}

Ipv4Address addressOf(std::span<const std::uint8_t> v) {
    return {v[0], v[1], v[2], v[3]};
}

CpState stateOf(bool localAcked, bool peerAcked) {
    if (localAcked) return peerAcked ? CpState::Opened : CpState::AckReceived;
    return peerAcked ? CpState::AckSent : CpState::RequestSent;
}

bool localAcked(CpState s) {
    return s == CpState::AckReceived || s == CpState::Opened;
}
bool peerAcked(CpState s) {
    return s == CpState::AckSent || s == CpState::Opened;
}
CpState withLocalAck(CpState s) {
    return peerAcked(s) ? CpState::Opened : CpState::AckReceived;
}
CpState withPeerAck(CpState s) {
    return localAcked(s) ? CpState::Opened : CpState::AckSent;
}

// LCP options.
constexpr std::uint8_t kMru = 1, kAccm = 2, kAuthProtocol = 3, kMagicNumber = 5, kPfc = 7, kAcfc = 8;
// IPCP options.
constexpr std::uint8_t kIpAddresses = 1, kIpCompression = 2, kIpAddress = 3, kPrimaryDns = 129,
                       kSecondaryDns = 131;
constexpr std::uint8_t kOurIpcpOptions[] = {kIpAddress, kPrimaryDns, kSecondaryDns};

}  // namespace

std::string dottedAddress(const Ipv4Address& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

PppNegotiation::PppNegotiation(PppOutput& out, const EscapeMap& lcpAccm, EscapeMap& ipAccm, PppFlags& flags,
                               LinkRecord& gsLink, PppLinkEvents& events, EventLog& log, Clock& clock)
    : out_(out),
      lcpAccm_(lcpAccm),
      ipAccm_(ipAccm),
      flags_(flags),
      gsLink_(gsLink),
      events_(events),
      log_(log),
      clock_(clock) {}

void PppNegotiation::advance(std::int32_t& id) {
    if (id == 255) id = 0;
    ++id;
}

CpState PppNegotiation::lcpState() const {
    return stateOf(flags_.lcpLocalAcked, flags_.lcpPeerAcked);
}
CpState PppNegotiation::ipcpState() const {
    return stateOf(flags_.ipcpLocalAcked, flags_.ipcpPeerAcked);
}

void PppNegotiation::setLcp(CpState s) {
    flags_.lcpLocalAcked = localAcked(s);
    flags_.lcpPeerAcked = peerAcked(s);
    gsLink_.changed = true;
}
void PppNegotiation::setIpcp(CpState s) {
    flags_.ipcpLocalAcked = localAcked(s);
    flags_.ipcpPeerAcked = peerAcked(s);
    gsLink_.changed = true;
}

void PppNegotiation::pppStart() {
    flags_.reset();
    lcpId = 1;
    ipcpId = 1;
    ipAccm_.fill(true);
    lcpAccmAsked = AccmValue{};
    ipcpRejected.fill(false);
}

void PppNegotiation::send(std::int32_t protocol, const Bytes& packet) {
    out_.sendPPP(packet, protocol, lcpAccm_);
}

Bytes PppNegotiation::lcpConfigureRequest() const {
    Bytes options;
    if (lcpAccmAsked) {
        options = {kAccm, 6};
        options.insert(options.end(), lcpAccmAsked->begin(), lcpAccmAsked->end());
    }
    return packetOf(CpCode::ConfigureRequest, lcpId, options);
}

Bytes PppNegotiation::ipcpConfigureRequest() const {
    Bytes options;
    for (std::uint8_t type : kOurIpcpOptions) {
        if (ipcpRejected[type]) continue;
        options.insert(options.end(), {type, 6, 0, 0, 0, 0});
    }
    return packetOf(CpCode::ConfigureRequest, ipcpId, options);
}

void PppNegotiation::sendTerminateRequest() {
    advance(lcpId);
    send(kProtocolLcp, packetOf(CpCode::TerminateRequest, lcpId, {}));
}

void PppNegotiation::enter(GsState s) {
    gsLink_.state = static_cast<std::int32_t>(s);
    gsLink_.changed = true;
    gsLink_.awaiting = false;
}

// The peer restarted or ended the link: our Terminate-Request follows from the terminating state.
void PppNegotiation::endCall() {
    enter(GsState::Terminating);
    gsLink_.available = 0;
    events_.setTX(false);
    events_.chooseActive();
}

// The link did not come up in time: the call ends, and the bearer is out of the choice until the modem,
// set up again, reports service.
void PppNegotiation::giveUp() {
    enter(GsState::Terminating);
    gsLink_.available = 0;
    events_.chooseActive();
}

void PppNegotiation::linkUp() {
    const float t = now();
    enter(GsState::Online);
    gsLink_.retxTimeout = 0;
    gsLink_.minGap = 0;
    gsLink_.connectTime = t;
    gsLink_.lastRx = t;
    gsLink_.lastOnline = t;
    gsLink_.commandTime = t;
    log_.addText1("<COM> Globalstar modem online (IP=" + dottedAddress(localIP) + ")");
    gsLink_.onlineSince = t;
    gsLink_.onlineSeconds = 0;
}

void PppNegotiation::negotiationStep() {
    const float t = now();
    // The limit holds also while a request is out: a peer that Naks every request at once keeps one out.
    if (elapsedBetween(gsLink_.connectTime, t) >= kNegotiationLimit) {
        giveUp();
        return;
    }
    if (gsLink_.awaiting) {
        if (elapsedBetween(gsLink_.commandTime, t) >= kRequestTimeout) {
            gsLink_.awaiting = false;
            if (++gsLink_.retries >= kMaxRequests) giveUp();
        }
        return;
    }
    if (!localAcked(lcpState())) {
        if (lcpId == 0) lcpId = 1;
        send(kProtocolLcp, lcpConfigureRequest());
    } else if (!peerAcked(lcpState())) {
        return;  // the peer's request is still to come
    } else if (localAcked(ipcpState())) {
        if (peerAcked(ipcpState())) linkUp();
        return;
    } else {
        if (ipcpId == 0) ipcpId = 1;
        send(kProtocolIpcp, ipcpConfigureRequest());
    }
    gsLink_.awaiting = true;
    gsLink_.commandTime = t;
}

// ---- LCP ----

void PppNegotiation::lcpPacket(std::span<const std::uint8_t> info) {
    const auto p = readPacket(info);
    if (!p) return;
    const auto state = static_cast<GsState>(gsLink_.state);
    switch (static_cast<CpCode>(p->code)) {
        case CpCode::ConfigureRequest:
            if (!wellFormed(p->data)) return;
            if (state == GsState::Online) {
                endCall();  // the peer starts over: the call ends without an answer
            } else if (state == GsState::Negotiating) {
                lcpConfigureRequestReceived(p->whole);
            }
            return;
        case CpCode::ConfigureAck:
            if (!wellFormed(p->data)) return;
            if (state != GsState::Negotiating || p->id != lcpId) return;
            if (!localAcked(lcpState())) gsLink_.retries = 0;
            setLcp(withLocalAck(lcpState()));
            advance(lcpId);
            if (lcpState() == CpState::Opened) gsLink_.awaiting = false;
            return;
        case CpCode::ConfigureNak:
        case CpCode::ConfigureReject:
            if (!wellFormed(p->data)) return;
            if (state != GsState::Negotiating || p->id != lcpId) return;
            // RFC 1661: a rejected option is left out of the next request, a Nak'd one asks for the value
            // the peer named. Our only option is the ACCM, and the unit reads any map (escaped and unescaped
            // control characters alike), so a Nak's map is taken; a Nak for an option the unit did not ask
            // for is not taken up.
            forEachOption(p->data, [&](const Option& o) {
                if (o.type != kAccm) return;
                if (static_cast<CpCode>(p->code) == CpCode::ConfigureReject || o.value.size() != 4)
                    lcpAccmAsked.reset();
                else
                    lcpAccmAsked = AccmValue{o.value[0], o.value[1], o.value[2], o.value[3]};
            });
            advance(lcpId);
            send(kProtocolLcp, lcpConfigureRequest());
            gsLink_.commandTime = now();
            gsLink_.awaiting = true;
            return;
        case CpCode::TerminateRequest:
            send(kProtocolLcp, withCode(*p, CpCode::TerminateAck));
            endCall();
            return;
        case CpCode::TerminateAck:
            gsLink_.available = 0;
            gsLink_.retries = 0;
            gsLink_.state = static_cast<std::int32_t>(GsState::Escape);
            gsLink_.awaiting = true;  // no escape sequence: the hang-up follows after the state's wait
            gsLink_.commandTime = now();
            gsLink_.changed = true;
            log_.addText1("<COM> Globalstar modem offline");
            events_.chooseActive();
            return;
        case CpCode::CodeReject:
        case CpCode::EchoReply:
        case CpCode::DiscardRequest:
            return;
        case CpCode::EchoRequest: {
            // The unit never negotiates a magic number, so its replies carry 0 (RFC 1661); echoing the
            // peer's own number back would make the peer see a looped-back link.
            if (p->whole.size() < 8) return;  // no room for the magic number
            Bytes reply = withCode(*p, CpCode::EchoReply);
            std::fill(reply.begin() + 4, reply.begin() + 8, 0);
            send(kProtocolLcp, reply);
            return;
        }
        default:
            sendCodeReject(p->whole);
            return;
    }
}

void PppNegotiation::lcpConfigureRequestReceived(std::span<const std::uint8_t> whole) {
    const Packet p = *readPacket(whole);
    if (lcpState() == CpState::Opened) setLcp(CpState::RequestSent);  // the negotiation starts over
    flags_.papRequired = false;
    flags_.chapRequired = false;
    Bytes nak, reject;
    auto rejectOption = [&](const Option& o) {
        nak.clear();
        reject.insert(reject.end(), o.whole.begin(), o.whole.end());
    };
    auto nakOption = [&](const Option& o) {
        if (reject.empty()) nak.insert(nak.end(), o.whole.begin(), o.whole.end());
    };
    forEachOption(p.data, [&](const Option& o) {
        switch (o.type) {
            case kMru:
            case kMagicNumber:
            case kPfc:
            case kAcfc:
                return;
            case kAccm: {
                if (o.value.size() < 4) return rejectOption(o);  // no map to read
                const std::uint32_t map = std::uint32_t(o.value[0]) << 24 | std::uint32_t(o.value[1]) << 16 |
                                          std::uint32_t(o.value[2]) << 8 | o.value[3];
                for (std::size_t i = 0; i < ipAccm_.size(); ++i)
                    ipAccm_[i] = ((map >> i) & 1u) != 0;
                return;
            }
            case kAuthProtocol: {
                if (o.value.size() < 2) return rejectOption(o);  // no protocol to read
                const std::int32_t protocol = o.value[0] * 256 + o.value[1];
                if (protocol == kProtocolPap) {
                    flags_.papRequired = true;
                    flags_.papDone = false;
                } else if (protocol == kProtocolChap && o.value.size() >= 3 && o.value[2] == 5) {
                    flags_.chapRequired = true;
                    flags_.chapDone = false;
                } else {
                    nakOption(o);
                }
                return;
            }
            default:  // Quality-Protocol and everything unknown
                return rejectOption(o);
        }
    });
    if (!reject.empty()) {
        send(kProtocolLcp, packetOf(CpCode::ConfigureReject, p.id, reject));
    } else if (!nak.empty()) {
        send(kProtocolLcp, packetOf(CpCode::ConfigureNak, p.id, nak));
    } else {
        send(kProtocolLcp, withCode(p, CpCode::ConfigureAck));
        setLcp(withPeerAck(lcpState()));
        if (lcpState() == CpState::Opened) gsLink_.awaiting = false;
    }
}

void PppNegotiation::sendCodeReject(std::span<const std::uint8_t> packet) {
    advance(codeRejectId);
    const auto copied = packet.first(std::min(packet.size(), kMaxRejectPacket - 4));
    send(kProtocolLcp, packetOf(CpCode::CodeReject, codeRejectId, copied));
}

// ---- IPCP ----

void PppNegotiation::ipcpPacket(std::span<const std::uint8_t> info) {
    const auto p = readPacket(info);
    if (!p) return;
    const bool negotiating = static_cast<GsState>(gsLink_.state) == GsState::Negotiating;
    const auto code = static_cast<CpCode>(p->code);
    if (code <= CpCode::ConfigureReject && !wellFormed(p->data)) return;
    switch (code) {
        case CpCode::ConfigureRequest:
            ipcpConfigureRequestReceived(p->whole);
            return;
        case CpCode::ConfigureAck:
            if (negotiating && p->id == ipcpId) ipcpConfigureAckReceived(p->whole);
            return;
        case CpCode::ConfigureNak:
            // The peer proposes values: ask for exactly the options it named, with its values.
            if (!negotiating || p->id != ipcpId) return;
            advance(ipcpId);
            send(kProtocolIpcp, packetOf(CpCode::ConfigureRequest, ipcpId, p->data));
            gsLink_.commandTime = now();
            gsLink_.awaiting = true;
            return;
        case CpCode::ConfigureReject:
            // A peer without DNS addresses to give rejects those options; the next request leaves out what
            // was rejected (RFC 1661), or the peer would never give the unit an address.
            if (!negotiating || p->id != ipcpId) return;
            forEachOption(p->data, [&](const Option& o) {
                if (std::find(std::begin(kOurIpcpOptions), std::end(kOurIpcpOptions), o.type) !=
                    std::end(kOurIpcpOptions))
                    ipcpRejected[o.type] = true;
            });
            advance(ipcpId);
            send(kProtocolIpcp, ipcpConfigureRequest());
            gsLink_.commandTime = now();
            gsLink_.awaiting = true;
            return;
        case CpCode::TerminateRequest:
            send(kProtocolIpcp, withCode(*p, CpCode::TerminateAck));
            endCall();
            return;
        default:
            return;
    }
}

void PppNegotiation::ipcpConfigureRequestReceived(std::span<const std::uint8_t> whole) {
    const Packet p = *readPacket(whole);
    Bytes reject;
    forEachOption(p.data, [&](const Option& o) {
        switch (o.type) {
            case kIpAddresses:
            case kIpCompression:
            case kIpAddress:
            case kPrimaryDns:
            case kSecondaryDns:
                return;
            default:
                reject.insert(reject.end(), o.whole.begin(), o.whole.end());
        }
    });
    if (!reject.empty()) {
        send(kProtocolIpcp, packetOf(CpCode::ConfigureReject, p.id, reject));
        return;
    }
    send(kProtocolIpcp, withCode(p, CpCode::ConfigureAck));
    setIpcp(withPeerAck(ipcpState()));
    if (ipcpState() == CpState::Opened) gsLink_.awaiting = false;
}

void PppNegotiation::ipcpConfigureAckReceived(std::span<const std::uint8_t> whole) {
    const Packet p = *readPacket(whole);
    localIP = dnsPrimary = dnsSecondary = Ipv4Address{};
    forEachOption(p.data, [&](const Option& o) {
        if (o.value.size() < 4) return;  // no address to read
        if (o.type == kIpAddress) localIP = addressOf(o.value);
        if (o.type == kPrimaryDns) dnsPrimary = addressOf(o.value);
        if (o.type == kSecondaryDns) dnsSecondary = addressOf(o.value);
    });
    if (!localAcked(ipcpState())) gsLink_.retries = 0;
    setIpcp(withLocalAck(ipcpState()));
    advance(ipcpId);
    if (ipcpState() == CpState::Opened) gsLink_.awaiting = false;
}

// ---- Other protocols ----

void PppNegotiation::otherProtocol(std::int32_t protocol, std::span<const std::uint8_t> information) {
    log_.addText1("<RX> Unknown Protocol=" + std::to_string(protocol) + "\r\n");
    if (lcpState() != CpState::Opened) return;
    log_.addText1("<TX> LCP Protocol Reject\r\n");
    advance(protocolRejectId);
    Bytes data{static_cast<std::uint8_t>((protocol >> 8) & 0xFF), static_cast<std::uint8_t>(protocol & 0xFF)};
    const auto copied = information.first(std::min(information.size(), kMaxRejectPacket - 6));
    data.insert(data.end(), copied.begin(), copied.end());
    send(kProtocolLcp, packetOf(CpCode::ProtocolReject, protocolRejectId, data));
}

}  // namespace tarvik
