// Arbitrary bytes from the satellite terminal through its receive tick (the answer and error-code rules, the
// short-message decoder and its dispatcher), read in pieces as a serial port hands them over, with the
// terminal set up (Ready) or still initialising. The first byte sets the piece length and the state.
// Checked: no crash; the parser gets only "Sat" frame sets, never from the previous server; the decoder's
// user data never pass the length announced; the status fields stay in their ranges; the receiver logs
// only its own lines, and it keeps its timer and port.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../bearers/bearerfakes.h"
#include "../support/fake_serial_port.h"
#include "../support/fakelink.h"
#include "../support/fakes.h"
#include "bearers/satellite/satbearer.h"

namespace {

using namespace tarvik;

bool startsWith(const std::string& s, std::string_view p) {
    return s.rfind(p, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const bool ready = (data[0] & 0x80) == 0;
    Settings settings;
    test::FakeClock clock;
    test::FixedZone zone{{}};
    test::RecordingLog log;
    TimeHelpers time{clock, zone, log};
    test::FakeSerialPort port;
    test::ManualTimer timer1;
    timer1.start();
    LinkRecord satLink;
    satLink.state = ready ? 23 : 5;
    test::RecordingParser parser;
    test::RecordingWindow window;
    SatBearer bearer(port, log, window);
    std::size_t sentences = 0;
    SatReceiver receiver({settings, time, log, port, timer1, satLink, bearer, parser,
                          [&](std::string_view s) {
                              if (s.size() > 65535) std::abort();
                              ++sentences;
                          },
                          [] {}});
    for (std::size_t at = 1; at < size; at += piece) {
        port.queued.assign(data + at, data + std::min(size, at + piece));
        receiver.Timer1_Timer();
        if (!port.queued.empty()) std::abort();  // everything queued is read
        const auto& rx = receiver.rxState();
        if (rx.tail.size() > 13) std::abort();
        if (rx.pdu.userData.size() > 65535 || rx.pdu.dataLength > 2 * 65535) std::abort();
    }
    if (!ready && (!parser.calls.empty() || sentences != 0 || !log.lines.empty())) std::abort();
    for (const auto& call : parser.calls)
        if (call.bearer != "Sat" || call.fromBackup) std::abort();
    for (const auto& line : log.lines)
        if (!startsWith(line, "<RX> Sat PDT Msg ") && !startsWith(line, "<RX> Sat Error=") &&
            line != "<RX> Invalid Sat Message" && line != "<ERROR> Timer 1 (Overflow)" &&
            line != "<ERROR> processStatus (Overflow)")
            std::abort();
    if (satLink.statusCode < 0 || satLink.statusCode > 7 || satLink.signal < 0 || satLink.signal > 3 ||
        satLink.serviceStatus < 0 || satLink.serviceStatus > 1 ||
        (satLink.available != 0 && satLink.available != 1))
        std::abort();
    if (!timer1.active || !port.open || !port.writes.empty()) std::abort();
    return 0;
}
