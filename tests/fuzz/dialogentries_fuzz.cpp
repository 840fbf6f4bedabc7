// Arbitrary texts typed into the Reporting dialog and the waypoint editor: the exact reading of a typed
// number agrees with the double reading to within one unit wherever a double holds it exactly enough, an
// OK stores every converted setting inside its range whatever was typed, and the editor either refuses
// an entry or leaves every value in its range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/settingsstore.h"
#include "position/entrynumber.h"
#include "position/reportingform.h"
#include "position/waypointediting.h"
#include "support/reportingdefaults.h"

using namespace tarvik;

namespace {

// The input cut into texts at each byte 0x00.
std::vector<std::string> texts(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            out.emplace_back();
        else
            out.back() += static_cast<char>(data[i]);
    }
    return out;
}

void inRange(std::int32_t v, std::int32_t low, std::int32_t high) {
    if (v < low || v > high) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> t = texts(data, size);
    auto at = [&](std::size_t k) { return t[k % t.size()]; };

    for (std::int64_t factor : {1, 10, 16, 1000, 1600}) {
        EntryNumber n = EntryNumber::parse(at(0));
        double expected = n.value() * static_cast<double>(factor);
        if (std::isfinite(expected) && std::fabs(expected) < 1e12 && at(0).size() < 14) {
            double got = static_cast<double>(n.timesRounded(factor));
            if (std::fabs(got - expected) > 1.0) std::abort();
        }
    }

    for (bool km : {true, false}) {
        Settings s = test::defaultReportingSettings(km);
        const Settings shown = s;
        ReportingEntries e = reportingEntries(s);
        std::string* boxes[] = {&e.emgDelay,         &e.emgMaxTime,     &e.emgDistance, &e.emgMinTime,
                                &e.cityThreshold,    &e.cityMaxTime,    &e.cityDist,    &e.cityMinTime,
                                &e.highwayThreshold, &e.highwayMaxTime, &e.highwayDist, &e.highwayMinTime,
                                &e.headChange,       &e.headTime,       &e.bufferTime,  &e.overSpeed,
                                &e.overTime,         &e.stopTime,       &e.stopSpeed,   &e.goSpeed,
                                &e.startTime,        &e.inactivityTime};
        std::size_t k = 1;
        for (std::string* box : boxes)
            *box = at(k++);
        correctEntries(e, km);
        storeEntries(e, km, shown, s);
        inRange(s.cityDist, 100, 65440);
        inRange(s.highwayDist, 100, 65440);
        inRange(s.emgDistance, 100, 65440);
        inRange(s.cityThreshold, 0, 2560);
        inRange(s.highwayThreshold, 0, 2560);
        inRange(s.overSpeed, 200, 2560);
        inRange(s.stopSpeed, 0, 2560);
        inRange(s.goSpeed, 0, 2560);
        inRange(s.overTime, 1, 65535);
        inRange(s.headChange, 0, 90);
        inRange(s.emgDelay, 0, 999);
        inRange(s.inactivityTime, 1, 65535);
        clampSettings(s);
        if (s.highwayThreshold < s.cityThreshold) std::abort();
    }

    WaypointEditorValues v;
    WaypointEditorTexts w{at(2), at(3), at(4), at(5), at(6)};
    if (checkEditorEntries(w, v).empty()) {
        inRange(v.ID, 0, 32768);
        inRange(v.inner, 50, 65535);
        inRange(v.outer, v.inner, 65535);
        if (!(v.lat >= -90 && v.lat <= 90 && v.lon >= -180 && v.lon <= 180)) std::abort();
    }
    return 0;
}
