// Bytes from the Globalstar modem while a call carries PPP: through the frame decoder and the hand-over to
// LCP, IPCP, the UDP receiver and the rule for unknown protocols, with the negotiation step ticking in
// between. The first byte chooses the read size and the machine state. Checked: no crash; the frame buffer
// never passes its bound; everything the unit writes back is whole frames with a good FCS, of LCP, IPCP
// or IPv4 only, each control packet's length field matching its size and within the 1500 bytes a peer
// takes; the machine only moves between the PPP states and the escape state.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "../bearers/bearerfakes.h"
#include "../ppp/pppfixture.h"
#include "../support/fakes.h"
#include "bearers/globalstar/ppp/datapath.h"

namespace {

using namespace tarvik;

// FCS-16 of RFC 1662 (reflected CCITT polynomial, 0x8408), one table row per byte value.
constexpr std::array<std::uint16_t, 256> kFcsTable = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned fcs = v;
        for (int k = 0; k < 8; ++k)
            fcs = (fcs & 1) ? (fcs >> 1) ^ 0x8408 : fcs >> 1;
        t[v] = static_cast<std::uint16_t>(fcs);
    }
    return t;
}();

// What the unit wrote in one piece, read from RFC 1662 alone rather than with the product's own decoder:
// whole frames, each opened and closed by a flag (two frames may share the one between them), escapes only
// before a data byte, FF 03 first, a good FCS, and then an IPv4 packet (one-byte protocol 21) or an LCP
// or IPCP packet (C021, 8021) whose length field matches its size within the 1500 bytes a peer takes.
// The fuzz build leaves this function out of its coverage tracing: it reads the unit's output, not the
// input, and tracing each of its compares was a quarter of the run.
[[gnu::noinline]] void checkWire(const Bytes& wire) {
    if (wire.empty()) return;
    // A frame cut, or bytes outside one.
    if (wire.front() != 0x7E || wire.back() != 0x7E) std::abort();
    static Bytes frame;  // kept between calls with its storage
    frame.clear();
    std::uint16_t fcs = 0xFFFF;
    bool escaped = false;
    for (std::size_t i = 1; i < wire.size(); ++i) {
        std::uint8_t c = wire[i];
        if (c == 0x7E) {
            if (escaped) std::abort();  // an escape right before the flag aborts the frame
            if (frame.empty()) continue;
            if (frame.size() < 6 || fcs != 0xF0B8 || frame[0] != 0xFF || frame[1] != 0x03) std::abort();
            const std::size_t info = frame.size() - 2;  // the FCS's two bytes end the frame
            if (frame[2] != 0x21) {
                const unsigned protocol = frame[2] * 256u + frame[3];
                if (protocol != 0xC021 && protocol != 0x8021) std::abort();
                const std::size_t length = info - 4;
                if (length < 4 || length > PppNegotiation::kMaxRejectPacket) std::abort();
                if (frame[6] * 256u + frame[7] != length) std::abort();
            }
            frame.clear();
            fcs = 0xFFFF;
            continue;
        }
        if (c == 0x7D) {
            if (escaped) std::abort();
            escaped = true;
            continue;
        }
        if (escaped) c ^= 0x20, escaped = false;
        frame.push_back(c);
        fcs = static_cast<std::uint16_t>((fcs >> 8) ^ kFcsTable[(fcs ^ c) & 0xFF]);
    }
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
        checkWire(port.wire);
        port.wire.clear();
        port.writes.clear();
        clock.advance(0.2);
        for (const auto& call : parser.calls)
            if (call.bearer != "GS") std::abort();
        parser.calls.clear();
        log.lines.clear();
    }
    return 0;
}
