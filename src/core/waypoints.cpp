/*
 * Turns the waypoint table into the bytes of its file and back, and wraps both directions in
 * guarded load and save calls. Encoding and decoding work on memory alone, while loading and
 * saving do the file access through Files. The field order in encode and the offsets in decode
 * describe the same record, so they must change together.
 */
#include "core/waypoints.h"

#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/guard.h"

namespace tarvik {
namespace waypointfile {
namespace {

void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Starts at the highest byte and shifts down to the first, so bytes 10 27 00 00 (hex) give 0x2710,
// or 10000.
std::uint32_t getU32(std::span<const std::uint8_t> b) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b[static_cast<std::size_t>(i)];
    return v;
}

std::uint64_t getU64(std::span<const std::uint8_t> b) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[static_cast<std::size_t>(i)];
    return v;
}

}  // namespace

Bytes encode(const WaypointTable& table) {
    Bytes out;
    out.reserve(1 + kRecordSize * static_cast<std::size_t>(table.count()));
    out.push_back(0);
    // Entry 0 belongs to no waypoint and is left out, so an empty table gives just the version
    // byte.
    for (int i = 1; i <= table.count(); ++i) {
        const WaypointRecord& w = table.wayPoints[static_cast<std::size_t>(i)];
        putU64(out, std::bit_cast<std::uint64_t>(w.latitude));
        putU64(out, std::bit_cast<std::uint64_t>(w.longitude));
        putU32(out, static_cast<std::uint32_t>(w.id));
        putU32(out, static_cast<std::uint32_t>(w.innerRadius));
        putU32(out, static_cast<std::uint32_t>(w.outerRadius));
    }
    return out;
}

bool decode(std::span<const std::uint8_t> file, WaypointTable& table) {
    // The empty test comes first because file[0] may not be read on an empty span.
    if (!file.empty() && file[0] != 0) return false;
    table.wayPoints.assign(1, WaypointRecord{});
    // With 67 bytes, records start at 1 and 29; a third at 57 would need 85 bytes, so the loop
    // ends.
    for (std::size_t at = 1; at + kRecordSize <= file.size(); at += kRecordSize) {
        std::span<const std::uint8_t> r = file.subspan(at, kRecordSize);
        const auto id = static_cast<std::int32_t>(getU32(r.subspan(16, 4)));
        // The ID is read ahead of the other fields because adding needs it. Adding can also move
        // the vector's storage, so the reference below is taken only afterwards.
        const std::int32_t index = table.addWaypoint(id);
        if (index == 0) continue;
        WaypointRecord& w = table.wayPoints[static_cast<std::size_t>(index)];
        w.latitude = std::bit_cast<double>(getU64(r.subspan(0, 8)));
        w.longitude = std::bit_cast<double>(getU64(r.subspan(8, 8)));
        w.innerRadius = static_cast<std::int32_t>(getU32(r.subspan(20, 4)));
        w.outerRadius = static_cast<std::int32_t>(getU32(r.subspan(24, 4)));
        // Runs once all fields are set, since the outer radius is checked against the corrected
        // inner one: radii 20 and 30 both become 50.
        table.clampWaypoint(index);
    }
    return true;
}

}  // namespace waypointfile

void loadWaypoints(WaypointTable& table, const std::string& appFolder, EventLog& log, Files& files) {
    guarded(log, "loadWaypoints", [&] {
        const std::string path = appFolder + waypointfile::kFileName;
        std::optional<std::string> contents = files.readWhole(path);
        if (!contents) {
            // No file yet: an empty one, which reads as an empty table.
            table.wayPoints.assign(1, WaypointRecord{});
            // The table is already empty here, so a failed creation costs only a log entry.
            if (int err = files.createIfMissing(path)) throw std::runtime_error(std::strerror(err));
            return;
        }
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(contents->data()),
                                            contents->size());
        if (!waypointfile::decode(bytes, table)) log.addText1("<WARNING> Invalid waypoints file version");
    });
}

bool saveWaypoints(const WaypointTable& table, const std::string& appFolder, EventLog& log, Files& files) {
    // Becomes true only after replace has returned; an exception skips that assignment.
    bool saved = false;
    guarded(log, "saveWaypoints", [&] {
        const Bytes file = waypointfile::encode(table);
        files.replace(appFolder + waypointfile::kFileName,
                      std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
        saved = true;
    });
    return saved;
}

}  // namespace tarvik
