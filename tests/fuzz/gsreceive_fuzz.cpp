// Arbitrary bytes from the Globalstar modem through its receive tick, read in pieces as the serial port hands
// them over, with the carrier line switching and the modem machine stepping between the pieces. Byte 0 sets
// the piece length, byte 1 the machine's first state, byte 2 the carrier pattern. Checked: no crash; every
// piece is read; the line buffer never reaches its bound; the machine stays in one of its states; the parser
// gets only "GS" frame sets; the port and its tick stay up; the log holds only the receiver's and the
// machine's own lines.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "../bearers/bearerfakes.h"
#include "bearers/globalstar/globalstarmodem.h"
#include "link/link.h"
#include "support/fakebearers.h"
#include "support/fakelink.h"
#include "support/fakes.h"

namespace {

using namespace tarvik;

class PiecePort : public SerialPort {
public:
    Bytes queued;
    Bytes written;
    bool cd = false, cdSeen = false;
    void CommOpen(const std::string&, const std::string&, bool) override {}
    void CommClose() override { open = false; }
    void CommFlush() override {}
    Bytes CommRead() override {
        Bytes out;
        out.swap(queued);
        return out;
    }
    std::int32_t CommWrite(const Bytes& d) override {
        written.insert(written.end(), d.begin(), d.end());
        if (written.size() > 65536) written.clear();
        return static_cast<std::int32_t>(d.size());
    }
    std::int32_t CommGetLine(bool& changed) override {
        if (cd != cdSeen) changed = true;
        cdSeen = cd;
        return 0;
    }
    std::int32_t CommSetLine(std::int16_t, bool) override { return 0; }
    bool CommIsOpen() const override { return open; }
    bool CommCTS() const override { return true; }
    bool CommDSR() const override { return false; }
    bool CommRing() const override { return false; }
    bool CommCD() const override { return cdSeen; }
    bool CommDTR() const override { return false; }
    bool CommRTS() const override { return false; }
    std::string devicePath() const override { return {}; }
    std::int16_t CommInQueue() override { return static_cast<std::int16_t>(queued.size()); }
    std::int16_t CommOutQueue() override { return 0; }
    bool open = true;
};

constexpr GsState kStates[] = {
    GsState::WaitForModem,      GsState::Escape,   GsState::HangUp,      GsState::Reset,
    GsState::MessageIndication, GsState::Dialling, GsState::Negotiating, GsState::Online,
    GsState::Terminating,       GsState::Idle,     GsState::CarrierLost, GsState::Pause};

bool known(std::int32_t s) {
    for (GsState k : kStates)
        if (num(k) == s) return true;
    return false;
}

bool allowedLine(std::string_view l) {
    for (std::string_view p : {"<RX> ", "<TX> ", "<COM> Globalstar modem ", "<ERROR> Timer11 (Overflow)",
                               "Dialling Globalstar modem...", "Could not dial Globalstar modem"})
        if (l.starts_with(p)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    Settings settings;
    settings.deviceID = 1 * 65536 + 2 * 256 + 3;
    settings.gsAddress1 = 192, settings.gsAddress4 = 10;
    settings.gsReceivePort = settings.gsTransmitPort = 4004;
    settings.gsPPPTimeout = 5;
    settings.bufferTime = 3600;
    test::FakeClock clock;
    clock.seconds = 43200;
    test::FixedZone zone{TimeZoneRecord{}};
    test::RecordingLog log;
    TimeHelpers time{clock, zone, log};
    test::FixedRandom random{0.5};
    WaypointTable waypoints;
    test::RecordingSenders senders{settings};
    test::RecordingWindow window;
    test::RecordingPositioning positioning;
    auto link = std::make_unique<Link>(settings, time, random, log, waypoints, senders, window, positioning);
    test::RecordingParser parser;
    PiecePort port;
    test::ManualTimer timer4, timer11;
    GlobalstarModem modem({settings, time, log, *link, window, parser, port, timer4, timer11});
    GlobalstarBearer bearer(settings, modem.path);
    link->addBearer(bearer);
    link->initLinks();
    modem.state.resetPppEscapeMap();
    link->gsLink.enter(kStates[data[1] % std::size(kStates)]);
    timer11.start();
    std::size_t n = 0;
    for (std::size_t at = 3; at < size; at += piece, ++n) {
        port.queued.assign(data + at, data + std::min(size, at + piece));
        port.cd = (data[2] >> (n % 8)) & 1;
        clock.advance(0.2);
        timer11.fire();
        if (!port.queued.empty()) std::abort();
        if (modem.receiver.lineBuffer().size() >= GlobalstarReceiver::kLineLimit) std::abort();
        modem.machine.step();
        if (!known(link->gsLink.state)) std::abort();
    }
    for (const auto& call : parser.calls)
        if (call.bearer != "GS") std::abort();
    if (!port.open || !timer11.active) std::abort();
    for (const auto& line : log.lines)
        if (!allowedLine(line)) std::abort();
    return 0;
}
