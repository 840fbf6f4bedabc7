// Arbitrary bytes from a GPS input through the line splitter and the NMEA parser, cut into reads of
// varying size: no crash, the splitter never keeps a line end or more than 1000 characters, and a fix
// that is valid always lies on the globe with a sector 0..7.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../support/fakes.h"
#include "core/settings.h"
#include "core/timehelpers.h"
#include "position/nmea.h"
#include "position/positioning.h"

namespace {

void check(const tarvik::Positioning& p) {
    const tarvik::GpsFix& f = p.currentFix;
    if (f.valid && !(std::fabs(f.latitude) <= 90.0 && std::fabs(f.longitude) <= 180.0)) std::abort();
    if (f.sector < 0 || f.sector > 7) std::abort();
    if (p.rmcAge != 0 && p.rmcAge != tarvik::Positioning::kNever) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik;
    test::RecordingLog log;
    test::FakeClock clock;
    test::FixedZone zone(test::centralEurope());
    TimeHelpers time(clock, zone, log);
    Settings settings;
    settings.gpsActive = true;
    settings.minSats = 4;
    Positioning gps(settings, log, time);
    gps.resetGPS(true);

    std::string_view in(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the read size, the rest is what the receiver sent.
    const std::size_t chunk = in.empty() ? 1 : static_cast<unsigned char>(in[0]) % 64 + 1;
    if (!in.empty()) in.remove_prefix(1);

    NmeaLineSplitter splitter;
    for (std::size_t at = 0; at < in.size(); at += chunk) {
        splitter.feed(in.substr(at, chunk), [&](std::string_view line) {
            if (line.empty() || line[0] != '$') std::abort();
            gps.parseGPS(line);
            check(gps);
        });
        if (splitter.pending().size() > NmeaLineSplitter::kMaxPending) std::abort();
        if (splitter.pending().find('\r') != std::string::npos) std::abort();
    }
    // The whole input as one sentence, as the satellite terminal's data reach the parser.
    gps.parseGPS(in);
    check(gps);
    (void)nmeaNumber(in);
    return 0;
}
