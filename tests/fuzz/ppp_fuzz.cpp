// Bytes from the Globalstar modem while a call carries PPP: through the frame decoder and the hand-over to
// LCP, IPCP, the UDP receiver and the rule for unknown protocols, with the negotiation step ticking in
// between. The first byte chooses the read size and the machine state. Checked: no crash; the frame buffer
// never passes its bound; everything the unit writes back is whole frames with a good FCS, of LCP, IPCP
// or IPv4 only, each control packet's length field matching its size and within the 1500 bytes a peer
// takes; the machine only moves between the PPP states and the escape state.
#include <cstdint>
#include <cstdlib>

#include "../bearers/bearerfakes.h"
#include "../ppp/pppfixture.h"
#include "../support/fakes.h"
#include "bearers/globalstar/ppp/datapath.h"

namespace {

using namespace tarvik;

// The decoder of what the unit wrote lives through the whole input: every write must end on a whole frame
// (checked below), so one decoder reads the writes one after another as a fresh one would each, without
// allocating its 8 KiB buffer again after every piece.
void checkWire(PppDecoder& d, const Bytes& wire) {
    for (std::uint8_t c : wire) {
        const auto r = d.feed(c);
        switch (r.outcome) {
            case PppDecoder::Outcome::None:
                break;
            case PppDecoder::Outcome::Frame:
                if (r.protocol == kProtocolLcp || r.protocol == kProtocolIpcp) {
                    if (r.information.size() < 4 || r.information.size() > PppNegotiation::kMaxRejectPacket)
                        std::abort();
                    if (std::size_t(r.information[2]) * 256 + r.information[3] != r.information.size())
                        std::abort();
                } else if (r.protocol != kProtocolIp) {
                    std::abort();
                }
                break;
            default:
                std::abort();  // the unit never writes a broken frame
        }
    }
    if (!d.frameBuffer().empty() || d.escapePending()) std::abort();  // nothing cut
}

bool pppState(std::int32_t s) {
    return s == 1 || s == 20 || s == 21 || s == 22 || s == 30;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = data[0] % 64 + 1;
    const std::int32_t states[] = {20, 21, 22, 30};

    GlobalstarState globalstar;
    globalstar.resetPppEscapeMap();
    PppFlags flags;
    LinkRecord gsLink;
    Settings settings;
    settings.deviceID = 1 * 65536 + 200 * 256 + 7;
    settings.gsAddress1 = 10, settings.gsAddress4 = 1;
    settings.gsPrevAddress1 = 10, settings.gsPrevAddress4 = 9;
    settings.gsReceivePort = 3616;
    test::FakeWriter port;
    test::ManualTimer timer4;
    test::FakeClock clock;
    test::RecordingLog log;
    test::RecordingEvents events;
    test::RecordingParser parser;
    GlobalstarPpp path({globalstar, flags, gsLink, settings, port, timer4, clock, log, events, parser});
    path.negotiation().pppStart();
    PppDecoder wireDecoder(8192);
    gsLink.state = states[(data[0] / 64) % 4];

    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        path.receive({data + at, n});
        if (path.decoder().frameBuffer().size() > path.decoder().bound()) std::abort();
        if (!pppState(gsLink.state)) std::abort();
        if (gsLink.state == 20) path.negotiation().negotiationStep();
        if (gsLink.state == 21 && (at / chunk) % 3 == 0)
            path.ip().SendGlobalstar(Bytes(data + at, data + at + n), {10, 0, 0, 1}, 3616, 3615);
        if (gsLink.state == 22) path.negotiation().sendTerminateRequest();
        checkWire(wireDecoder, port.wire);
        port.wire.clear();
        clock.advance(0.2);
        for (const auto& call : parser.calls)
            if (call.bearer != "GS") std::abort();
        parser.calls.clear();
        log.lines.clear();
    }
    return 0;
}
