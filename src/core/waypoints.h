#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/eventlog.h"
#include "core/files.h"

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

// The waypoint table: entries 1..n in the order they were added, n at most 200, no two with the same ID;
// entry 0 always exists and belongs to no waypoint. The operations are inline: the link protocol changes
// the table on the server's waypoint messages without linking the positioning library.
struct WaypointTable {
    static constexpr int kMaxWaypoints = 200;

    std::vector<WaypointRecord> wayPoints = std::vector<WaypointRecord>(1);

    // The number of waypoints n.
    int count() const { return wayPoints.empty() ? 0 : static_cast<int>(wayPoints.size()) - 1; }

    // The index of the first entry 1..n with that ID, or 0.
    std::int32_t findWaypoint(std::int32_t id) const {
        const int n = count();
        for (int i = 1; i <= n; ++i)
            if (wayPoints[static_cast<std::size_t>(i)].id == id) return i;
        return 0;
    }

    // Appends an entry for `id` (position and radii 0, run-time fields cleared) and returns its index; 0
    // when the ID is in the table already or the table is full.
    std::int32_t addWaypoint(std::int32_t id) {
        if (wayPoints.empty()) wayPoints.resize(1);
        if (count() >= kMaxWaypoints || findWaypoint(id) != 0) return 0;
        WaypointRecord r;
        r.id = id;
        wayPoints.push_back(r);
        return count();
    }

    // Moves the last entry into entry `index` and shrinks the table by one; nothing for an index outside
    // 1..n.
    void deleteWaypoint(std::int32_t index) {
        if (index < 1 || index > count()) return;
        wayPoints[static_cast<std::size_t>(index)] = wayPoints.back();
        wayPoints.pop_back();
    }

    // Forces entry `index` into range: inner radius 50 to 65535, outer radius at least the inner one,
    // latitude -90 to 90 and longitude -180 to 180 (a coordinate outside, or not a number, becomes 0).
    // Nothing for an index outside 1..n.
    void clampWaypoint(std::int32_t index) {
        if (index < 1 || index > count()) return;
        WaypointRecord& w = wayPoints[static_cast<std::size_t>(index)];
        if (w.innerRadius < 50) w.innerRadius = 50;
        if (w.innerRadius > 65535) w.innerRadius = 65535;
        if (w.outerRadius < w.innerRadius) w.outerRadius = w.innerRadius;
        if (!(w.latitude >= -90.0 && w.latitude <= 90.0)) w.latitude = 0;
        if (!(w.longitude >= -180.0 && w.longitude <= 180.0)) w.longitude = 0;
    }
};

// The waypoint file "waypoint.dat" in the program folder: a version byte 0, then one 28-byte record per
// waypoint in table order (latitude and longitude as IEEE doubles, then ID, inner and outer radius as
// signed 32-bit integers, all little-endian).
namespace waypointfile {
inline constexpr std::size_t kRecordSize = 28;
inline constexpr const char* kFileName = "waypoint.dat";

// The whole file for a table.
Bytes encode(const WaypointTable& table);

// Builds the table from a file's bytes: false, with the table untouched, when the version byte is not 0;
// otherwise the table is emptied and every whole record is added in file order (a duplicate ID or a 201st
// record is dropped, a short last record ignored) and clamped into range. An empty file is an empty table.
bool decode(std::span<const std::uint8_t> file, WaypointTable& table);
}  // namespace waypointfile

// Reads waypoint.dat in `appFolder` into the table. A missing file is created empty and loads nothing; a
// wrong version logs "<WARNING> Invalid waypoints file version" and leaves the table empty; other failures
// log "<ERROR> loadWaypoints (...)". The file is not rewritten, even when values were clamped.
void loadWaypoints(WaypointTable& table, const std::string& appFolder, EventLog& log,
                   Files& files = posixFiles());

// Replaces waypoint.dat in `appFolder` with the table: the new file is written beside it, synced and
// renamed over it, so a failure (logged "<ERROR> saveWaypoints (...)") leaves the old file whole.
// Returns false on a failure.
bool saveWaypoints(const WaypointTable& table, const std::string& appFolder, EventLog& log,
                   Files& files = posixFiles());

}  // namespace tarvik
