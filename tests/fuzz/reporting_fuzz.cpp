// The reporting pass driven by arbitrary settings and arbitrary GPS input: the first 64 bytes are sixteen
// 32-bit settings (as an unchecked settings file or the server could give them) and a byte of switches,
// the rest goes through the line splitter and the NMEA parser, one pass after each line and a run of
// silent passes after each bare "$" line. No crash, no undefined behaviour, at most one position report per
// pass, and the counters stay in their ranges. Inputs are bounded at 2 KB (reporting.options): the timers
// come from the input, so short drives reach what the long seed drives reach, for a quarter of the work.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "position/nmea.h"
#include "support/reporting_rig.h"

namespace {

std::int32_t takeInt(std::string_view& in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4 && !in.empty(); ++i) {
        v |= std::uint32_t(static_cast<unsigned char>(in[0])) << (8 * i);
        in.remove_prefix(1);
    }
    std::int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

// Checks the state after one pass and forgets the pass's reports: the rig keeps only their types and no
// log lines (the target reads nothing else of them, and recording every report and line of an input's
// passes cost more than the passes themselves).
void check(tarvik::test::PassRig& r) {
    const tarvik::ReportingState& s = r.pass.state;
    std::size_t positionReports = 0;
    for (const std::int32_t type : r.queue.types)
        positionReports += type == 190;
    if (positionReports > 1) std::abort();
    if (r.positioning.reportAge < 0 || r.positioning.reportAge > 65535) std::abort();
    if (r.positioning.firstFixCount > 11) std::abort();
    if (s.noFixSeconds < 0 || s.noFixSeconds > 301) std::abort();
    if (s.odometerRest < 0 || s.odometerRest > 99) std::abort();
    if (s.trip.distance < 0 || s.metresSinceReport < 0) std::abort();
    if (s.inactivitySeconds < -1) std::abort();
    r.queue.types.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    test::PassRig r;
    r.log.keep = false;
    r.queue.keepReports = false;
    Settings& s = r.settings;
    for (std::int32_t* v : {&s.cityMinTime, &s.cityMaxTime, &s.cityDist, &s.highwayMinTime, &s.highwayMaxTime,
                            &s.highwayDist, &s.overSpeed, &s.overTime, &s.stopTime, &s.stopSpeed, &s.goSpeed,
                            &s.startTime, &s.headChange, &s.headTime, &s.inactivityTime, &s.emgMaxTime})
        *v = takeInt(in);
    const unsigned switches = in.empty() ? 0 : static_cast<unsigned char>(in[0]);
    if (!in.empty()) in.remove_prefix(1);
    s.useCityTime = s.useHighwayTime = switches & 1;
    s.useCityDistance = s.useHighwayDistance = switches & 2;
    s.useOverspeed = switches & 4;
    s.useStarts = s.useStops = switches & 8;
    s.useWaypoints = switches & 16;
    s.sendInactivity = switches & 32;
    s.usePanic = s.useTimeEmg = s.useDistEmg = switches & 64;
    r.emergency.emgActive = switches & 128;
    s.emgDistance = s.cityDist;
    s.emgMinTime = s.highwayMinTime;
    for (int i = 1; i <= 3; ++i) {
        WaypointRecord& w = r.waypoints.wayPoints[static_cast<std::size_t>(r.waypoints.addWaypoint(i))];
        w.latitude = 47.0 + i * 0.001;
        w.longitude = 8.0;
        w.innerRadius = 50 * i;
        w.outerRadius = 100 * (3 - i);  // one below its inner radius
    }

    NmeaLineSplitter splitter;
    splitter.feed(in, [&](std::string_view line) {
        r.positioning.parseGPS(line);
        r.second();
        check(r);
        if (line.size() == 1) {  // a bare "$": the receiver falls silent for a while
            for (int i = 0; i < 40; ++i) {
                r.second();
                check(r);
            }
        }
    });
    return 0;
}
