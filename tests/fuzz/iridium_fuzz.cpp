// Arbitrary bytes from the Iridium modem through its receive tick, in pieces as a serial port hands them
// over, with the machine stepping between them. Byte 0 sets the piece length: 1 to 64 bytes, but at least
// a sixty-fourth of the input, so no input runs more than 64 steps (a scheduler pass and a machine step
// each); long inputs cut into single bytes were most of the run and reached no more than short ones. Byte 1
// sets the state the machine starts in (registration, ready, or one of the short-burst operations, the read
// awaiting its binary among them); each piece is followed by one machine step a fraction of a second to a
// minute later (byte 2).
// Checked: no crash; the buffer stays within its bounds (a line, or the read's length field); only whole,
// non-empty mobile-terminated messages reach the parser; the log holds nothing but the receiver's own
// warnings and the range check's failure; the port and the tick stay up and the signal stays 0..5.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bearers/iridiumrig.h"

namespace {

using namespace tarvik;

bool expectedLine(const std::string& l) {
    return l == "<WARNING> Iridium Checksum Error" || l.rfind("<WARNING> Iridium line too long (", 0) == 0 ||
           l.rfind("<WARNING> Iridium - unknown status (", 0) == 0 || l == "<ERROR> Timer10 (Overflow)";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t piece = std::max<std::size_t>(data[0] % 64 + 1, (size - 3 + 63) / 64);
    static constexpr std::int32_t states[] = {6, 23, 24, 25, 26, 27, 28, 29};
    const std::int32_t start = states[data[1] % 8];
    const float stepSeconds = static_cast<float>(data[2] % 64);

    test::IridiumRig rig;
    rig.linkPtr = nullptr;  // the parser is fuzzed on its own: here only what reaches it is checked
    rig.r.state = start;
    rig.r.awaiting = true;
    rig.r.available = 1;
    rig.port.keepWrites = false;  // what the unit writes is not checked here
    for (std::size_t at = 3; at < size; at += piece) {
        rig.modemSays(std::string_view(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at)));
        if (!rig.port.queued.empty()) std::abort();  // everything queued is read
        const bool reading = rig.r.state == 27 && rig.r.awaiting;
        const std::size_t bound = reading ? 65535 + 4 : IridiumReceiver::kLineLimit;
        if (rig.modem.iridiumRxBuffer().size() > bound) std::abort();
        // The main tick as IridiumRig::tick runs it, but without the outbox count: that only feeds the
        // status window, nothing the modem or these checks read, and its scan of the whole store was a
        // third of the run.
        rig.clock.advance(stepSeconds + 0.2f);
        rig.link.doSend();
        if (rig.modem.portOpen()) rig.modem.step();
    }
    for (const Bytes& frameSet : rig.parser.frameSets)
        if (frameSet.empty()) std::abort();
    for (const std::string& line : rig.log.lines)
        if (!expectedLine(line)) std::abort();
    if (!rig.timer10.active || !rig.port.open) std::abort();
    if (rig.r.signal < 0 || rig.r.signal > 5) std::abort();
    return 0;
}
