/*
 * Converts the reporting and emergency settings to the texts of a form's entry boxes and back.
 * Settings hold speeds in tenths of km/h and distances in metres, while the boxes show km/h and km
 * or mph and miles. reportingEntries fills the texts, correctEntries forces many of them into
 * range, and storeEntries converts and stores them, so the correction has to run before the
 * storing. emergencyKeys then lists the stored emergency values as section, key and text.
 */
#include "position/reportingform.h"

#include <cstdlib>
#include <limits>

#include "position/entrynumber.h"

namespace tarvik {
namespace {

std::int64_t speedFactor(bool unitsKM) {
    return unitsKM ? 10 : 16;  // tenths of km/h per km/h or per mph
}

std::int64_t distanceFactor(bool unitsKM) {
    return unitsKM ? 1000 : 1600;  // metres per km or per mile
}

// The metres the distance boxes can store; the emergency distance shares the range of the city and
// highway distances.
constexpr std::int32_t kMinDistance = 100;
// Both upper limits of the emergency distance box convert to exactly this figure: 65.44 km x 1000
// and 40.9 miles x 1600.
constexpr std::int32_t kMaxDistance = 65440;

// An entry forced into low..high: the text is replaced only when the number lies outside.
void bound(std::string& text, double low, double high, const std::string& lowText,
           const std::string& highText) {
    // An entry inside the range keeps its typed form, fraction included; rounding waits until it
    // is stored.
    double v = EntryNumber::parse(text).value();
    if (v > high) {
        text = highText;
        // The low test then judges the replacement, not the typed number.
        v = high;
    }
    if (v < low) text = lowText;
}

void bound(std::string& text, std::int32_t low, std::int32_t high) {
    bound(text, low, high, std::to_string(low), std::to_string(high));
}

// The comparison is made in 64 bits before narrowing, so a large product ends at the limit instead
// of wrapping.
std::int32_t clampTo(std::int64_t v, std::int32_t low, std::int32_t high) {
    if (v > high) return high;
    if (v < low) return low;
    return static_cast<std::int32_t>(v);
}

// A box without a conversion: its corrected entry is in range, so the rounded value fits.
std::int32_t whole(const std::string& text) {
    return clampTo(EntryNumber::parse(text).rounded(), std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max());
}

// The limits apply to the stored unit, after conversion: "0.05" km becomes 50 metres and is raised
// to 100.
std::int32_t converted(const std::string& text, std::int64_t factor, std::int32_t low, std::int32_t high) {
    return clampTo(EntryNumber::parse(text).timesRounded(factor), low, high);
}

}  // namespace

// The three items match the range 0..2 that reportingEntries allows for bufferEvents.
const char* const kBufferEventItems[3] = {"Positions", "Pos + Start/Stop", "Pos + All Events"};

std::string speedText(std::int32_t tenths, bool unitsKM) {
    const std::int64_t d = speedFactor(unitsKM);
    std::int64_t v = tenths;
    bool negative = v < 0;
    std::int64_t a = std::llabs(v);
    std::int64_t q = a / d, r = a % d;
    // Rounds to the nearest whole unit, a half to the even neighbour: 25 tenths show as "2" km/h
    // and 35 as "4".
    if (2 * r > d || (2 * r == d && q % 2 != 0)) ++q;
    return std::to_string(negative ? -q : q);
}

std::string distanceText(std::int32_t metres, bool unitsKM) {
    const std::int64_t d = distanceFactor(unitsKM);
    std::int64_t v = metres;
    bool negative = v < 0;
    // Scaling by 100 before the division yields hundredths in integer arithmetic: 1000 metres in
    // miles is 100000 / 1600 = 62 remainder 800, which rounds up to "0.63".
    std::int64_t a = std::llabs(v) * 100;
    std::int64_t q = a / d, r = a % d;
    if (2 * r >= d) ++q;  // hundredths, a half away from zero
    std::string cents = std::to_string(q % 100);
    // Without the padding 1050 metres would read "1.5" instead of "1.05".
    if (cents.size() < 2) cents.insert(0, "0");
    // The sign is left out when the figure rounds to zero, so -4 metres gives "0.00" and not
    // "-0.00".
    return (negative && q != 0 ? "-" : "") + std::to_string(q / 100) + "." + cents;
}

ReportingLabels reportingLabels(bool unitsKM) {
    const std::string speed = unitsKM ? "(km/h):" : "(mph):";
    const std::string dist = unitsKM ? "Report Dist (km):" : "Report Dist (miles):";
    return ReportingLabels{
        .emgDistance = dist,
        .cityThreshold = "City Threshold " + speed,
        .cityDist = dist,
        .highwayThreshold = "H'way Threshold " + speed,
        .highwayDist = dist,
        .overSpeed = "Max Spd " + speed,
        .stopSpeed = "Stopped Spd " + speed,
        .goSpeed = "Restart Spd " + speed,
    };
}

ReportingEntries reportingEntries(Settings& s) {
    const bool km = s.unitsKM;
    // This repairs the setting itself, not just the entry, which is why the settings are taken by
    // non-const reference.
    if (s.bufferEvents < 0 || s.bufferEvents > 2) s.bufferEvents = 0;
    auto w = [](std::int32_t v) { return std::to_string(v); };
    ReportingEntries e;
    e.cityThreshold = speedText(s.cityThreshold, km);
    e.cityMinTime = w(s.cityMinTime);
    e.cityMaxTime = w(s.cityMaxTime);
    e.cityDist = distanceText(s.cityDist, km);
    e.highwayThreshold = speedText(s.highwayThreshold, km);
    e.highwayMinTime = w(s.highwayMinTime);
    e.highwayMaxTime = w(s.highwayMaxTime);
    e.highwayDist = distanceText(s.highwayDist, km);
    e.useHighwayDistance = s.useHighwayDistance;
    e.useCityDistance = s.useCityDistance;
    e.useOverspeed = s.useOverspeed;
    e.useWaypoints = s.useWaypoints;
    e.useStops = s.useStops;
    e.useStarts = s.useStarts;
    e.useHighwayTime = s.useHighwayTime;
    e.useCityTime = s.useCityTime;
    e.sendPanic = s.sendPanic;
    e.sendInactivity = s.sendInactivity;
    e.usePanic = s.usePanic;
    e.useTimeEmg = s.useTimeEmg;
    e.useDistEmg = s.useDistEmg;
    e.inactivityTime = w(s.inactivityTime);
    e.emgMaxTime = w(s.emgMaxTime);
    e.emgMinTime = w(s.emgMinTime);
    e.emgDelay = w(s.emgDelay);
    e.headChange = w(s.headChange);
    e.headTime = w(s.headTime);
    e.bufferTime = w(s.bufferTime);
    e.bufferEvents = s.bufferEvents;
    e.overTime = w(s.overTime);
    e.stopTime = w(s.stopTime);
    e.startTime = w(s.startTime);
    e.overSpeed = speedText(s.overSpeed, km);
    e.stopSpeed = speedText(s.stopSpeed, km);
    e.goSpeed = speedText(s.goSpeed, km);
    e.emgDistance = distanceText(s.emgDistance, km);
    return e;
}

// Works on the texts in the unit shown. The speed boxes and the city and highway distances get no
// limits here; storeEntries clamps them after conversion.
void correctEntries(ReportingEntries& e, bool unitsKM) {
    bound(e.overTime, 1, 65535);
    bound(e.stopTime, 1, 65535);
    bound(e.startTime, 1, 65535);
    bound(e.cityMaxTime, 1, 65535);
    bound(e.highwayMaxTime, 1, 65535);
    bound(e.cityMinTime, 1, 65535);
    bound(e.highwayMinTime, 1, 65535);
    // The highway threshold may not lie below the city one: with 80 and 60 entered, the highway
    // box becomes 80. Both texts are in the same unit, so they compare directly.
    if (EntryNumber::parse(e.cityThreshold).value() > EntryNumber::parse(e.highwayThreshold).value())
        e.highwayThreshold = e.cityThreshold;
    bound(e.headChange, 0, 90);
    bound(e.headTime, 0, 65535);
    bound(e.bufferTime, 0, 65535);
    bound(e.inactivityTime, 1, 65535);
    bound(e.emgMaxTime, kEmgMaxTimeLow, kEmgMaxTimeHigh);
    // The figure shown, so that an entry too large for any conversion never reaches one; the metres are
    // forced into their range when stored.
    if (unitsKM)
        bound(e.emgDistance, 0.0, 65.44, "0", "65.44");
    else
        bound(e.emgDistance, 0.0, 40.9, "0", "40.9");
    bound(e.emgMinTime, 1, 65535);
    bound(e.emgDelay, 0, 999);
}

// `shown` must hold the values the boxes were filled from, and unitsKM the unit they were filled
// in, or the test for an untouched box compares against the wrong text.
void storeEntries(const ReportingEntries& e, bool unitsKM, const Settings& shown, Settings& s) {
    const std::int64_t speed = speedFactor(unitsKM);
    const std::int64_t dist = distanceFactor(unitsKM);
    // Each value is worked out before it is stored: `shown` and `s` may be one object.
    auto speedBox = [&](const std::string& text, std::int32_t Settings::*setting, std::int32_t low,
                        std::int32_t high) {
        const std::int32_t before = shown.*setting;
        // An untouched box keeps its exact old value, because the display is coarser than the
        // setting: 1000 tenths show as "62" mph, and converting that back would store 992. The
        // kept value also bypasses the limits.
        s.*setting = text == speedText(before, unitsKM) ? before : converted(text, speed, low, high);
    };
    auto distanceBox = [&](const std::string& text, std::int32_t Settings::*setting) {
        const std::int32_t before = shown.*setting;
        // The same rule for distances: 1000 metres show as "0.63" miles, which would come back as
        // 1008. An emergency entry of "0" passes correctEntries but is stored as 100 metres.
        s.*setting = text == distanceText(before, unitsKM)
                         ? before
                         : converted(text, dist, kMinDistance, kMaxDistance);
    };
    // The upper limit of 2560 tenths is 256 km/h, or exactly 160 mph.
    speedBox(e.cityThreshold, &Settings::cityThreshold, 0, 2560);
    // whole applies no limits of the box, only those of the integer type, so it relies on
    // correctEntries having run.
    s.cityMinTime = whole(e.cityMinTime);
    s.cityMaxTime = whole(e.cityMaxTime);
    distanceBox(e.cityDist, &Settings::cityDist);
    speedBox(e.highwayThreshold, &Settings::highwayThreshold, 0, 2560);
    s.highwayMinTime = whole(e.highwayMinTime);
    s.highwayMaxTime = whole(e.highwayMaxTime);
    distanceBox(e.highwayDist, &Settings::highwayDist);
    // The only speed box with a floor above zero: an entry of 10 km/h gives 100 tenths and is
    // stored as 200.
    speedBox(e.overSpeed, &Settings::overSpeed, 200, 2560);
    speedBox(e.goSpeed, &Settings::goSpeed, 0, 2560);
    s.overTime = whole(e.overTime);
    speedBox(e.stopSpeed, &Settings::stopSpeed, 0, 2560);
    s.stopTime = whole(e.stopTime);
    s.startTime = whole(e.startTime);
    s.headChange = whole(e.headChange);
    s.headTime = whole(e.headTime);
    s.bufferTime = whole(e.bufferTime);
    // Copied without a range check; a value outside 0..2 is reset when reportingEntries next reads
    // the settings.
    s.bufferEvents = e.bufferEvents;
    s.useCityTime = e.useCityTime;
    s.useCityDistance = e.useCityDistance;
    s.useHighwayTime = e.useHighwayTime;
    s.useHighwayDistance = e.useHighwayDistance;
    s.useOverspeed = e.useOverspeed;
    s.useWaypoints = e.useWaypoints;
    s.useStops = e.useStops;
    s.useStarts = e.useStarts;
    s.sendPanic = e.sendPanic;
    s.sendInactivity = e.sendInactivity;
    s.usePanic = e.usePanic;
    s.useTimeEmg = e.useTimeEmg;
    s.useDistEmg = e.useDistEmg;
    s.inactivityTime = whole(e.inactivityTime);
    s.emgMaxTime = whole(e.emgMaxTime);
    distanceBox(e.emgDistance, &Settings::emgDistance);
    s.emgMinTime = whole(e.emgMinTime);
    s.emgDelay = whole(e.emgDelay);
}

// Reads the settings and not the boxes, so new entries appear only after storeEntries. Distance is
// given in metres whichever unit the form shows.
std::vector<SettingValue> emergencyKeys(const Settings& s) {
    auto n = [](std::int32_t v) { return settingText(v); };
    auto f = [](bool v) { return settingText(v); };
    return {
        {"EMERGENCY", "InactivityTime", n(s.inactivityTime)},
        {"EMERGENCY", "MaxTime", n(s.emgMaxTime)},
        {"EMERGENCY", "MinTime", n(s.emgMinTime)},
        {"EMERGENCY", "Distance", n(s.emgDistance)},
        {"EMERGENCY", "Delay", n(s.emgDelay)},
        {"EMERGENCY", "SendPanic", f(s.sendPanic)},
        {"EMERGENCY", "SendInactivity", f(s.sendInactivity)},
        {"EMERGENCY", "UsePanic", f(s.usePanic)},
        {"EMERGENCY", "UseTimeEmg", f(s.useTimeEmg)},
        {"EMERGENCY", "UseDistEmg", f(s.useDistEmg)},
    };
}

}  // namespace tarvik
