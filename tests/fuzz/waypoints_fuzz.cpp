// Arbitrary bytes as waypoint.dat: the loader never reads outside the file, the table it builds keeps the
// table's rules (at most 200 entries, unique IDs, every value in range), each entry is the first record
// of its ID, and writing the table and loading that again gives the same table and the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <unordered_set>

#include "core/waypoints.h"

using namespace tarvik;

namespace {

void checkRules(const WaypointTable& t) {
    if (t.wayPoints.empty() || t.count() > WaypointTable::kMaxWaypoints) std::abort();
    std::unordered_set<std::int32_t> ids;
    for (int i = 1; i <= t.count(); ++i) {
        const WaypointRecord& w = t.wayPoints[static_cast<std::size_t>(i)];
        if (!ids.insert(w.id).second) std::abort();
        if (w.innerRadius < 50 || w.innerRadius > 65535 || w.outerRadius < w.innerRadius) std::abort();
        if (!(w.latitude >= -90 && w.latitude <= 90) || !(w.longitude >= -180 && w.longitude <= 180))
            std::abort();
        if (w.distance != 0 || w.inside || w.reported) std::abort();
    }
}

bool same(const WaypointRecord& a, const WaypointRecord& b) {
    return std::memcmp(&a.latitude, &b.latitude, 8) == 0 && std::memcmp(&a.longitude, &b.longitude, 8) == 0 &&
           a.id == b.id && a.innerRadius == b.innerRadius && a.outerRadius == b.outerRadius;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> file(data, size);
    WaypointTable t;
    t.addWaypoint(-1);  // a table that a wrong version must leave alone
    if (!waypointfile::decode(file, t)) {
        if (size == 0 || data[0] == 0 || t.count() != 1 || t.wayPoints[1].id != -1) std::abort();
        return 0;
    }
    if (size > 0 && data[0] != 0) std::abort();
    checkRules(t);

    // Each entry comes from the first whole record with its ID, in file order.
    int next = 1;
    std::unordered_set<std::int32_t> seen;
    for (std::size_t at = 1; at + waypointfile::kRecordSize <= size; at += waypointfile::kRecordSize) {
        std::int32_t id;
        std::memcpy(&id, data + at + 16, 4);
        if (!seen.insert(id).second) continue;
        if (next > WaypointTable::kMaxWaypoints) break;
        if (t.wayPoints[static_cast<std::size_t>(next)].id != id) std::abort();
        ++next;
    }
    if (next - 1 != t.count()) std::abort();

    const Bytes written = waypointfile::encode(t);
    if (written.size() != 1 + waypointfile::kRecordSize * static_cast<std::size_t>(t.count())) std::abort();
    WaypointTable again;
    if (!waypointfile::decode(written, again) || again.count() != t.count()) std::abort();
    for (int i = 1; i <= t.count(); ++i)
        if (!same(again.wayPoints[static_cast<std::size_t>(i)], t.wayPoints[static_cast<std::size_t>(i)]))
            std::abort();
    if (waypointfile::encode(again) != written) std::abort();
    return 0;
}
