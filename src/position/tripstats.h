#pragma once

#include <cstdint>

#include "core/bytes.h"
#include "core/eventlog.h"

namespace tarvik {

// The great-circle distance in whole metres between two positions (degrees, south and west negative), by
// the haversine formula on a sphere of radius 6,371,000 m, capped at 65535 and rounded half up. A position
// that is not a finite number gives 0 and logs "<ERROR> calcDist (...)".
std::int32_t calcDist(double lat1, double lon1, double lat2, double lon2, EventLog& log);

// Rounding of a distance in metres: to the nearest integer, a half upwards (10.5 gives 11, 11.5 gives 12).
// calcDist alone rounds this way; speeds and the trip-statistics encoding round halves to even.
double roundHalfUp(double v);

// Statistics of the current trip, counted by the reporting pass once a second.
struct TripStats {
    std::int32_t movingSeconds = 0;     // passes with a reporting speed above 2 knots
    std::int32_t totalSeconds = 0;      // passes counted
    std::int32_t maxSpeed = 0;          // knots: the highest reporting speed seen
    std::int32_t overspeedSeconds = 0;  // passes above the overspeed limit while overspeed reporting is on
    std::int32_t distance = 0;          // units of 100 m

    bool operator==(const TripStats&) const = default;
};

// target := live, then live := all zero.
void snapTripStats(TripStats& live, TripStats& target);

// Adds a snapshot back into the live record: the counters are summed (a sum beyond 32 bits leaves that
// field as it was), the maximum speed is the larger of the two.
void addTripStats(TripStats& live, const TripStats& snapshot);

// The trip statistics as the start and stop reports carry them: tag, length and big-endian value of tag 1
// (distance in tenths of a mile), 4 (moving seconds), 9 (overspeed seconds) and 10 (maximum speed in
// miles per hour, one byte, 255 for 256 or more); 21 bytes. Conversions round halves to even.
Bytes encodeTripStats(const TripStats& stats);
// The same 21 bytes appended to out.
void appendTripStats(Bytes& out, const TripStats& stats);

}  // namespace tarvik
