#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/settingsstore.h"

namespace tarvik {

// What the Reporting dialog's boxes hold, named after the settings they show (the dialog's control in
// the comment). Speeds are shown in km/h or mph, distances in km or miles (Settings::unitsKM), every
// other number as stored.
struct ReportingEntries {
    // Emergency tab
    std::string emgDelay;     // Text5
    std::string emgMaxTime;   // Text1
    std::string emgDistance;  // Text2
    std::string emgMinTime;   // Text4
    // City tab
    std::string cityThreshold;  // Text24
    std::string cityMaxTime;    // Text31
    std::string cityDist;       // Text30
    std::string cityMinTime;    // Text34
    // Highway tab
    std::string highwayThreshold;  // Text6
    std::string highwayMaxTime;    // Text26
    std::string highwayDist;       // Text25
    std::string highwayMinTime;    // Text27
    // Advanced tab
    std::string headChange;         // Text43
    std::string headTime;           // Text44
    std::string bufferTime;         // Text53
    std::int32_t bufferEvents = 0;  // Combo2's selected index
    // Events tab
    std::string overSpeed;       // Text29
    std::string overTime;        // Text32
    std::string stopTime;        // Text33
    std::string stopSpeed;       // Text35
    std::string goSpeed;         // Text36
    std::string startTime;       // Text7
    std::string inactivityTime;  // Text3

    bool usePanic = false;            // Check13
    bool useTimeEmg = false;          // Check1
    bool useDistEmg = false;          // Check2
    bool useCityTime = false;         // Check3
    bool useCityDistance = false;     // Check4
    bool useHighwayTime = false;      // Check5
    bool useHighwayDistance = false;  // Check6
    bool sendPanic = false;           // Check7
    bool useWaypoints = false;        // Check8
    bool useOverspeed = false;        // Check9
    bool useStops = false;            // Check10
    bool useStarts = false;           // Check11
    bool sendInactivity = false;      // Check12

    bool operator==(const ReportingEntries&) const = default;
};

// The captions of the labels that name a unit.
struct ReportingLabels {
    std::string emgDistance;       // Label1
    std::string cityThreshold;     // Label26
    std::string cityDist;          // Label31
    std::string highwayThreshold;  // Label10
    std::string highwayDist;       // Label37
    std::string overSpeed;         // Label30
    std::string stopSpeed;         // Label35
    std::string goSpeed;           // Label38
};

// The three items of the buffer type list, by index.
extern const char* const kBufferEventItems[3];

// A speed in tenths of km/h as shown: whole km/h or mph (16 tenths to the mph), a half to the even
// neighbour (a stored 105 shows as "10" km/h, 115 as "12").
std::string speedText(std::int32_t tenths, bool unitsKM);
// A distance in metres as shown: km or miles (1600 m to the mile) with two decimals, a half away from
// zero (1005 m shows as "1.01" km, 1000 m as "0.63" miles).
std::string distanceText(std::int32_t metres, bool unitsKM);

ReportingLabels reportingLabels(bool unitsKM);

// What the dialog shows when it opens. A buffer type outside 0..2 is set to 0 in the settings themselves
// (in memory only), so "Positions" is selected.
ReportingEntries reportingEntries(Settings& settings);

// Forces every bounded entry into its range, in a fixed order, by rewriting its text: a number above the
// upper bound becomes the bound, then one below the lower bound the lower bound (a box that does not hold
// a number counts as 0); a city threshold above the highway threshold is copied into the highway box. The
// emergency distance is bounded to 0..65.44 km or 0..40.9 miles, as shown. Entries in range keep their
// text.
void correctEntries(ReportingEntries& entries, bool unitsKM);

// Stores the (corrected) entries into the settings: speeds × 10 or × 16 and distances × 1000 or × 1600,
// rounded half to even and forced into their ranges (a result too large for the conversion becomes the
// range's maximum); every other number rounded half to even. A speed or distance box whose text is still
// the one the dialog showed for `shown` (the settings it opened with) keeps that stored value exactly: the
// figure shown is rounded, and a box the user did not change must not move its setting. The store-wide
// clamp runs afterwards.
void storeEntries(const ReportingEntries& entries, bool unitsKM, const Settings& shown, Settings& settings);

// The [EMERGENCY] keys the dialog writes, in order.
std::vector<SettingValue> emergencyKeys(const Settings& settings);

}  // namespace tarvik
