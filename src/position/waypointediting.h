#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/waypoints.h"

namespace tarvik {

// The waypoint editor's values. They live for the whole run: a new waypoint starts from the position and
// radii the editor last held (0, 0, 200 and 400 at first).
struct WaypointEditorValues {
    std::int32_t ID = 0;
    double lat = 0;
    double lon = 0;
    std::int32_t inner = 200;
    std::int32_t outer = 400;
};

// The editor's five boxes: ID, latitude, longitude, inner and outer radius (Text1 to Text5).
struct WaypointEditorTexts {
    std::string id, lat, lon, inner, outer;
};

// A coordinate as the editor and the list show it: five decimals with a point ("0.00000").
std::string coordinateText(double degrees);

// What the editor's boxes show for its values.
WaypointEditorTexts editorTexts(const WaypointEditorValues& values);

// The editor's OK: reads the boxes in order, each into its member as it is read, and returns the message
// of the first entry out of range, or an empty text when all are good. Whole numbers are rounded half to
// even; a number too large to round is refused with its field's message (the member keeps its value).
std::string checkEditorEntries(const WaypointEditorTexts& texts, WaypointEditorValues& values);

// One row of the waypoint list: ID, latitude, longitude, inner and outer radius, the hidden sort key (the
// ID zero-padded to five digits) and the table index of the entry.
struct WaypointRow {
    std::string id, latitude, longitude, inner, outer, sortId;
    std::int32_t index = 0;
};
std::vector<WaypointRow> waypointRows(const WaypointTable& table);

// What editing the waypoints needs of its window: the modal editor (true when it was left with OK and
// good values), the message box, the yes/no question, the list and the waypoint file.
class WaypointEditingView {
public:
    virtual ~WaypointEditingView() = default;
    virtual bool runEditor(const std::string& caption, WaypointEditorValues& values) = 0;
    virtual void showInfo(const std::string& message) = 0;
    virtual bool askYesNo(const std::string& question, bool defaultYes, bool cancelYes) = 0;
    virtual void showWayPoints(std::int32_t selected) = 0;
    virtual void saveWaypoints() = 0;
};

// Edits entry `index` (1..n), or adds a new waypoint with index 0, until a value is stored or the editor
// is cancelled. The entry is found again by its ID after the editor closes, since the server may change
// the table meanwhile. An ID that another waypoint has is refused ("Waypoint ID already in use") and the
// editor opens again with the values entered.
void editWaypoint(WaypointTable& table, std::int32_t index, WaypointEditorValues& editor,
                  WaypointEditingView& view);

// Asks, then deletes the waypoint with that ID (the last entry moves into its place), saves the file and
// refreshes the list with the next waypoint in ID order selected (the previous one after the highest).
void deleteWaypoint(WaypointTable& table, std::int32_t id, WaypointEditingView& view);

}  // namespace tarvik
