#pragma once

#include <cstdint>
#include <vector>

namespace tarvik {

// A place whose arrival the terminal reports: a position with an inner (arrival) and an outer (leaving)
// radius. The first five fields are kept in the waypoint file; the last three are run-time state of the
// reporting rules, zero for a new or replaced entry.
struct WaypointRecord {
    double latitude = 0;           // degrees, south negative
    double longitude = 0;          // degrees, west negative
    std::int32_t id = 0;           // unique in the table
    std::int32_t innerRadius = 0;  // metres
    std::int32_t outerRadius = 0;  // metres
    std::int32_t distance = 0;     // metres: the running estimate of the distance to the waypoint
    bool inside = false;           // the vehicle is inside the waypoint
    bool reported = false;         // the arrival of the current visit was queued
};

// The waypoint table: entries 1..n in the order they were added, n at most 200; entry 0 always exists and
// belongs to no waypoint.
struct WaypointTable {
    static constexpr int kMaxWaypoints = 200;

    std::vector<WaypointRecord> wayPoints = std::vector<WaypointRecord>(1);

    // The number of waypoints n.
    int count() const { return wayPoints.empty() ? 0 : static_cast<int>(wayPoints.size()) - 1; }
};

}  // namespace tarvik
