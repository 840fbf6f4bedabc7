// Arbitrary server datagrams through the SLIP-style frame decoder and the Internet receiver. The first
// byte cuts the rest into datagrams and chooses the sender. Checked: no crash; the frame buffer never
// passes its bound; every flag leaves the decoder empty at the CRC preset; every good frame is at least
// the ID and one byte and encodes back to a frame that decodes to the same contents; the receiver hands
// only own-ID frame sets (or whole unframed datagrams) to the parser, and from a stranger nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../bearers/bearerfakes.h"
#include "../support/fakes.h"
#include "bearers/envelope.h"
#include "bearers/internet/internetbearer.h"
#include "bearers/slip.h"
#include "link/checksums.h"

namespace {

using namespace tarvik;

constexpr std::int32_t kUnit = 1 * 65536 + 200 * 256 + 7;

void checkRoundTrip(const Bytes& contents) {
    if (contents.size() < 4) std::abort();
    SlipDecoder again(InternetBearer::kFrameBufferLimit);
    const Bytes frame = slipFrame(contents);
    int good = 0;
    for (std::uint8_t c : frame) {
        SlipDecoder::Outcome o;
        const Bytes* back = nullptr;
        if (again.feed(c, o, back) && o == SlipDecoder::Outcome::Good) {
            if (*back != contents) std::abort();
            ++good;
        }
    }
    if (good != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = data[0] % 32 + 1;
    const Bytes input(data + 1, data + size);

    // The decoder alone, byte by byte.
    SlipDecoder d(InternetBearer::kFrameBufferLimit);
    for (std::uint8_t c : input) {
        SlipDecoder::Outcome o;
        const Bytes* contents = nullptr;
        const bool ended = d.feed(c, o, contents);
        if (d.frameBuffer().size() > d.bound()) std::abort();
        if (c == kSlipFlag && (!d.frameBuffer().empty() || d.reg() != kCrcStart)) std::abort();
        if (ended && o == SlipDecoder::Outcome::Good) {
            if (!contents) std::abort();
            checkRoundTrip(*contents);
        } else if (contents) {
            std::abort();
        }
    }

    // The Internet receiver, datagram by datagram, from the server, the previous server or a stranger.
    Settings settings;
    settings.deviceID = kUnit;
    settings.ipAddress1 = 127, settings.ipAddress4 = 1;
    settings.prevAddress1 = 127, settings.prevAddress4 = 2;
    test::RecordingLog log;
    test::FakeClock clock;
    test::FixedZone zone(test::centralEurope());
    TimeHelpers time(clock, zone, log);
    test::RecordingUdpSocket udp;
    LinkRecord link;
    test::LampWindow window;
    test::RecordingParser parser;
    InternetBearer bearer(settings, log, time, udp, link, window, parser);
    const char* senders[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    for (std::size_t at = 0, n = 0; at < input.size(); at += chunk, ++n) {
        const Bytes datagram(input.begin() + static_cast<std::ptrdiff_t>(at),
                             input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), at + chunk)));
        const std::string sender = senders[(data[0] / 32 + n) % 3];
        const std::size_t before = parser.calls.size();
        bearer.IPData(datagram, sender);
        if (sender == "127.0.0.3" && parser.calls.size() != before) std::abort();
        if (bearer.rxState().frameBuffer().size() > InternetBearer::kFrameBufferLimit) std::abort();
        for (std::size_t i = before; i < parser.calls.size(); ++i) {
            const auto& call = parser.calls[i];
            if (call.bearer != "Internet") std::abort();
            if (call.data == datagram && (datagram[0] == 0xFE || datagram[0] == 0xFC)) {
                if (call.fromBackup || envelopeId(&datagram[1]) != kUnit) std::abort();
            } else if (call.data.empty() || call.fromBackup != (sender == "127.0.0.2")) {
                std::abort();
            }
        }
    }
    if (!udp.sent.empty()) std::abort();  // receiving never sends
    return 0;
}
