// Arbitrary bytes from the radio through the RF receive tick, read in pieces as a serial port hands them
// over. The first byte sets the piece length: 1 to 64 bytes, but at least a sixty-fourth of the input, so a
// long input is not read a byte at a time (that made those inputs most of the run and reached no more).
// Checked: no crash; the parser gets only "RF" frame sets that are not empty and never from the previous
// server; the decoder's buffer never passes its bound; the receiver logs nothing but the over-long frame's
// line, and it keeps its timer and port.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "../bearers/bearerfakes.h"
#include "../support/fakes.h"
#include "bearers/rf/rfbearer.h"
#include "core/serialport.h"

namespace {

using namespace tarvik;

// A port whose input queue holds the next piece.
class PieceSerialPort : public SerialPort {
public:
    Bytes queued;
    void CommOpen(const std::string&, const std::string&, bool) override {}
    void CommClose() override { open = false; }
    void CommFlush() override {}
    Bytes CommRead() override {
        Bytes out;
        out.swap(queued);
        return out;
    }
    std::int32_t CommWrite(const Bytes& d) override { return static_cast<std::int32_t>(d.size()); }
    std::int32_t CommGetLine(bool& changed) override {
        changed = false;
        return 0;
    }
    std::int32_t CommSetLine(std::int16_t, bool) override { return 0; }
    bool CommIsOpen() const override { return open; }
    bool CommCTS() const override { return false; }
    bool CommDSR() const override { return false; }
    bool CommRing() const override { return false; }
    bool CommCD() const override { return false; }
    bool CommDTR() const override { return false; }
    bool CommRTS() const override { return false; }
    std::string devicePath() const override { return {}; }
    std::int16_t CommInQueue() override { return static_cast<std::int16_t>(queued.size()); }
    std::int16_t CommOutQueue() override { return 0; }
    bool open = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = std::max<std::size_t>(data[0] % 64 + 1, (size - 1 + 63) / 64);
    Settings settings;
    settings.deviceID = 1 * 65536 + 200 * 256 + 7;
    test::RecordingLog log;
    PieceSerialPort port;
    test::ManualTimer timer8;
    timer8.start();
    LinkRecord rfLink;
    rfLink.state = 23;
    test::RecordingParser parser;
    RfReceiver receiver(settings, log, port, timer8, rfLink, parser, [] { std::abort(); });
    for (std::size_t at = 1; at < size; at += piece) {
        port.queued.assign(data + at, data + std::min(size, at + piece));
        receiver.Timer8_Timer();
        if (!port.queued.empty()) std::abort();  // everything queued is read
        if (receiver.rxState().frameBuffer().size() > RfReceiver::kFrameBufferLimit) std::abort();
    }
    for (const auto& call : parser.calls)
        if (call.bearer != "RF" || call.fromBackup || call.data.empty()) std::abort();
    for (const auto& line : log.lines)
        if (line != "<RX> RF Frame too long") std::abort();
    if (!timer8.active || !port.open || rfLink.state != 23) std::abort();
    return 0;
}
