#include "position/waypointediting.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "position/entrynumber.h"

namespace tarvik {
namespace {

std::string zeroPadded(std::int32_t id) {
    std::int64_t v = id;
    std::string digits = std::to_string(std::llabs(v));
    if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
    return (v < 0 ? "-" : "") + digits;
}

// A whole number of a box, or false when it is too large for 32 bits (the field's range refuses it).
bool wholeEntry(const std::string& text, std::int32_t& member) {
    std::int64_t v = EntryNumber::parse(text).rounded();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    member = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

std::string coordinateText(double degrees) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, degrees, std::chars_format::fixed, 5);
    if (ec != std::errc()) return "0.00000";
    std::string s(buf, end);
    if (s == "-0.00000") s = "0.00000";
    return s;
}

WaypointEditorTexts editorTexts(const WaypointEditorValues& v) {
    return WaypointEditorTexts{std::to_string(v.ID), coordinateText(v.lat), coordinateText(v.lon),
                               std::to_string(v.inner), std::to_string(v.outer)};
}

std::string checkEditorEntries(const WaypointEditorTexts& t, WaypointEditorValues& v) {
    if (!wholeEntry(t.id, v.ID) || v.ID < 0 || v.ID > 32768) return "ID must be in range 0-32768";
    v.lat = EntryNumber::parse(t.lat).value();
    if (!(v.lat >= -90 && v.lat <= 90)) return "Latitude must be in range -90 to 90";
    v.lon = EntryNumber::parse(t.lon).value();
    if (!(v.lon >= -180 && v.lon <= 180)) return "Longitude must be in range -180 to 180";
    if (!wholeEntry(t.inner, v.inner) || v.inner < 50 || v.inner > 65535)
        return "Radius must be in range 50-65535";
    bool fits = wholeEntry(t.outer, v.outer);
    if (!fits && EntryNumber::parse(t.outer).value() < 0)
        return "Outer radius must be greater than or equal to inner radius";
    if (fits && v.outer < v.inner) return "Outer radius must be greater than or equal to inner radius";
    if (!fits || v.outer > 65535) return "Outer radius must be <= 65535";
    return {};
}

std::vector<WaypointRow> waypointRows(const WaypointTable& table) {
    std::vector<WaypointRow> rows;
    for (std::int32_t i = 1; i <= table.count(); ++i) {
        const WaypointRecord& w = table.wayPoints[static_cast<std::size_t>(i)];
        rows.push_back(WaypointRow{std::to_string(w.id), coordinateText(w.latitude),
                                   coordinateText(w.longitude), std::to_string(w.innerRadius),
                                   std::to_string(w.outerRadius), zeroPadded(w.id), i});
    }
    return rows;
}

void editWaypoint(WaypointTable& table, std::int32_t index, WaypointEditorValues& editor,
                  WaypointEditingView& view) {
    const bool existing = index != 0;
    std::int32_t editedId = 0;
    std::string caption;
    if (existing) {
        if (index < 1 || index > table.count()) return;
        const WaypointRecord& w = table.wayPoints[static_cast<std::size_t>(index)];
        caption = "Edit Waypoint";
        editedId = w.id;
        editor.ID = w.id;
        editor.lat = w.latitude;
        editor.lon = w.longitude;
        editor.inner = w.innerRadius;
        editor.outer = w.outerRadius;
    } else {
        if (table.count() >= WaypointTable::kMaxWaypoints) {
            view.showInfo("Maximum number of waypoints is 200");
            return;
        }
        caption = "New Waypoint";
        editor.ID = 0;
        for (std::int32_t i = 1; i <= table.count(); ++i) {
            std::int32_t id = table.wayPoints[static_cast<std::size_t>(i)].id;
            if (id >= editor.ID && id < std::numeric_limits<std::int32_t>::max()) editor.ID = id + 1;
        }
    }
    for (;;) {
        if (!view.runEditor(caption, editor)) return;
        std::int32_t i = table.findWaypoint(editor.ID);
        // Another waypoint's ID: a new waypoint, or an edited one given the ID of another, would overwrite
        // that waypoint.
        if (i != 0 && (!existing || editor.ID != editedId)) {
            view.showInfo("Waypoint ID already in use");
            continue;
        }
        if (i == 0) i = table.addWaypoint(editor.ID);
        if (i > 0) {
            WaypointRecord& w = table.wayPoints[static_cast<std::size_t>(i)];
            w.latitude = editor.lat;
            w.longitude = editor.lon;
            w.innerRadius = editor.inner;
            w.outerRadius = editor.outer;
            table.clampWaypoint(i);
            view.showWayPoints(i);
            view.saveWaypoints();
            return;
        }
        // The table filled up while the editor was open: nothing is stored, the editor opens again.
    }
}

void deleteWaypoint(WaypointTable& table, std::int32_t id, WaypointEditingView& view) {
    if (!view.askYesNo("Delete waypoint " + std::to_string(id) + "?", false, false)) return;
    std::int32_t i = table.findWaypoint(id);
    if (i == 0) return;  // the server removed it meanwhile
    table.deleteWaypoint(i);
    view.saveWaypoints();
    std::int32_t next = 0, previous = 0;
    for (std::int32_t k = 1; k <= table.count(); ++k) {
        std::int32_t other = table.wayPoints[static_cast<std::size_t>(k)].id;
        if (other > id && (next == 0 || other < table.wayPoints[static_cast<std::size_t>(next)].id)) next = k;
        if (other < id && (previous == 0 || other > table.wayPoints[static_cast<std::size_t>(previous)].id))
            previous = k;
    }
    view.showWayPoints(next != 0 ? next : previous);
}

}  // namespace tarvik
