// The server's messages to the unit: every message type with its log text, what it changes (settings and
// Tarvik.ini, server addresses, waypoints and waypoint.dat, the poll flag) and the reply it queues, from
// the current server and from the previous one; then the settings groups, clamps, retries and failures.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispatchfixture.h"
#include "version.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;

// The version cut to single bytes, because the Settings Response carries major and minor as one
// byte each, at offsets 2 and 3.
const auto kMajor = static_cast<std::uint8_t>(kVersionMajor);
const auto kMinor = static_cast<std::uint8_t>(kVersionMinor);

// Joins two byte strings. The left operand is taken by value, so shared constants such as
// kWaypoint7 stay unchanged when they are used in a sum, and sums can be chained.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The round brackets matter: they select the constructor taking a count and a value, where braces
// would make a list of the two numbers.
Bytes zeros(std::size_t n) {
    return Bytes(n, 0);
}

// The Settings Response of a unit with the built-in defaults, field by field.
Bytes defaultSettingsResponse() {
    // Four header bytes (32, 33 and the version) come first, then 51 block bytes, so block offset
    // k sits at response byte 4 + k. Two-byte values have the low byte first: 0x10, 0x0E is 0x0E10
    // = 3600. The flag byte 0x83 has bits 0, 1 and 7 set, which are the three switches named
    // beside it.
    return Bytes{32,   33,   kMajor, kMinor, 0,    0x0A, 0x00,  // cityMinTime 10
                 0x10, 0x0E,                                    // cityMaxTime 3600
                 0xE8, 0x03,                                    // cityDist 1000
                 0x90, 0x01,                                    // cityThreshold 400
                 0x0A, 0x00,                                    // highwayMinTime 10
                 0x10, 0x0E,                                    // highwayMaxTime 3600
                 0x10, 0x27,                                    // highwayDist 10000
                 0xBC, 0x02,                                    // highwayThreshold 700
                 0x83,                                          // city time, highway time, stops
                 0x14, 0x05,                                    // overSpeed 1300
                 0x1E, 0x00,                                    // overTime 30
                 0x2C, 0x01,                                    // stopTime 300
                 0x64, 0x00,                                    // stopSpeed 100
                 0x2C, 0x01,                                    // goSpeed 300
                 0x01,                                          // useStarts
                 0,    0,    0,      0,      0,
                 0x05,                                    // gsPPPTimeout 5
                 0x10, 0x0E,                              // bufferTime 3600
                 0,    0,    0,      0,      0x0A, 0x00,  // startTime 10
                 0x48, 0x03,                              // ipCheck 840
                 0x00,                                    // bufferEvents
                 0x00,                                    // headChange
                 0x0A, 0x00,                              // headTime 10
                 0x00, 0x03};                             // minSats 3
}

// The waypoint example: waypoint 7 at 45.5, -3.0 with radii 200 and 400.
const Bytes kWaypoint7 = {0x07, 0x00, 0xF8, 0xAC, 0x14, 0x00, 0x10, 0x02, 0x1B, 0x00, 0xC8, 0x00, 0x90, 0x01};

// Follows the type byte 4 and the echoed second byte of the message in the replies to types 4 and
// 5.
const Bytes kNotSupported = toBytes("Not Supported");

// The part of a waypoint record that a message carries, in a form that can be compared and written
// as a literal. The run-time fields (distance, inside, reported) are left out, so a test that
// cares about them has to look at the record itself.
struct Stored {
    double lat, lon;
    std::int32_t id, inner, outer;
    bool operator==(const Stored&) const = default;
};

// Found by GoogleTest through argument-dependent lookup, so it has to stay in the same namespace
// as Stored. It makes a failed comparison of two lists print coordinates and IDs instead of raw
// bytes.
void PrintTo(const Stored& s, std::ostream* os) {
    *os << "{" << s.lat << ", " << s.lon << ", id " << s.id << ", " << s.inner << ", " << s.outer << "}";
}

// Copies the table in its own order. Records are numbered from 1 to count() inclusive, so index 0
// is skipped. Comparing the result with a list therefore checks the order of the waypoints as well
// as their contents.
std::vector<Stored> stored(const WaypointTable& t) {
    std::vector<Stored> v;
    for (int i = 1; i <= t.count(); ++i) {
        const WaypointRecord& w = t.wayPoints[static_cast<std::size_t>(i)];
        v.push_back({w.latitude, w.longitude, w.id, w.innerRadius, w.outerRadius});
    }
    return v;
}

// Puts a waypoint straight into the table, without a message, a save or a reply. The table's
// addWaypoint returns the index of the record for the ID and the rest is filled in here. That
// index is used unchecked, so callers must not add more than the 200 waypoints the table holds.
void addWaypoint(WaypointTable& t, Stored s) {
    WaypointRecord& w = t.wayPoints[static_cast<std::size_t>(t.addWaypoint(s.id))];
    w.latitude = s.lat;
    w.longitude = s.lon;
    w.innerRadius = s.inner;
    w.outerRadius = s.outer;
}

// One message and everything it is expected to cause. A field left out is an expectation too: no
// reply, no event-log line, unchanged settings, an empty waypoint table, no save and no poll. The
// designated initializers in everyType must follow the order of these members, so a new member
// needs its place chosen with that in mind.
struct Row {
    const char* name;
    Bytes message;
    bool fromBackup = false;
    std::string logText;                         // what the dispatch appends to the frame's line
    // Without a value the queue must be empty afterwards and the dispatch result must say
    // Reply::None.
    std::optional<Bytes> reply = {};             // the whole queued reply, or none
    std::int32_t priority = 1;                   // of the reply
    std::vector<std::string> logLines = {};      // event-log lines of the dispatch and its reply
    // Setting this also states that the settings file must exist afterwards; leaving it out states
    // that no such file may have been created.
    std::function<void(Settings&)> change = {};  // on the settings, applied to the expected copy
    // Compared with the whole table, so waypoints put there by setup have to be listed again if
    // they should survive.
    std::vector<Stored> waypoints = {};          // the table afterwards
    bool savesWaypoints = false;
    bool poll = false;
    // Runs before the expected settings are copied, so it prepares the starting state and is not
    // counted as a change made by the message.
    std::function<void(DispatchRig&)> setup = {};
};

// Sets the first address of a Server IP message; gsServerAt sets the second, and neither touches
// the previous addresses.
void serverAt(Settings& s, std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
    s.ipAddress1 = a, s.ipAddress2 = b, s.ipAddress3 = c, s.ipAddress4 = d;
}
void gsServerAt(Settings& s, std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
    s.gsAddress1 = a, s.gsAddress2 = b, s.gsAddress3 = c, s.gsAddress4 = d;
}
// Sets both previous addresses to the same value, which fits a move away from the defaults, where
// both are 127.0.0.1. After a move from two different addresses the fields have to be checked one
// by one.
void previousAt(Settings& s, std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
    s.prevAddress1 = a, s.prevAddress2 = b, s.prevAddress3 = c, s.prevAddress4 = d;
    s.gsPrevAddress1 = a, s.gsPrevAddress2 = b, s.gsPrevAddress3 = c, s.gsPrevAddress4 = d;
}

// Builds the table of cases. Each row is run with its own folder and rig, so rows don't depend on
// one another and can be added or reordered freely.
std::vector<Row> everyType() {
    // The decoded form of kWaypoint7. Coordinates travel as (degrees + offset) * 10000, low byte
    // first: (45.5 + 90) * 10000 = 1355000 = 0x14ACF8, and (-3 + 180) * 10000 = 1770000 =
    // 0x1B0210. Both convert back exactly, so the doubles can be compared for equality.
    const Stored w7{45.5, -3.0, 7, 200, 400};
    // Makes a setup step that fills the table. The inner lambda holds its own copy of the list,
    // because it runs long after this call has returned and the parameter is gone.
    auto withWaypoints = [](std::vector<Stored> list) {
        return [list](DispatchRig& rig) {
            for (const Stored& s : list)
                addWaypoint(rig.waypoints, s);
        };
    };
    // An outer radius of 0 turns a waypoint message into a delete. The position and the inner
    // radius of 200 are left in place, so these rows also show that the reply to a delete is the
    // ID and twelve zeros, not an echo of the message.
    Bytes waypoint7Deleted = kWaypoint7;
    waypoint7Deleted[12] = waypoint7Deleted[13] = 0;  // outer radius 0

    return {
        {.name = "Set Outputs", .message = {1}, .logText = " Set Outputs - not supported", .poll = true},
        {.name = "Poll", .message = {2}, .logText = " Poll", .poll = true},
        {.name = "Internal Message",
         .message = {4, 0x41, 0x99},
         .logText = " Internal Message - not supported",
         .reply = Bytes{4, 0x41} + kNotSupported,
         .logLines = {"<BUFFER> Canned Message Response"}},
        {.name = "Internal Message too short",
         .message = {4},
         .logText = " Internal Message - not supported Invalid Length"},
        {.name = "Internal Message Request",
         .message = {5, 9},
         .logText = " Internal Message Request - not supported",
         .reply = Bytes{4, 9} + kNotSupported,
         .logLines = {"<BUFFER> Canned Message Response"}},
        {.name = "Internal Message Request too short",
         .message = {5},
         .logText = " Internal Message Request - not supported Invalid Length"},
        {.name = "Waypoint added",
         .message = Bytes{6} + kWaypoint7,
         .logText = " Waypoint",
         .reply = Bytes{6} + kWaypoint7,
         .logLines = {"<BUFFER> Waypoint Response"},
         .waypoints = {w7},
         .savesWaypoints = true},
        {.name = "Waypoint replaced",
         .message = Bytes{6} + kWaypoint7,
         .logText = " Waypoint",
         .reply = Bytes{6} + kWaypoint7,
         .logLines = {"<BUFFER> Waypoint Response"},
         .waypoints = {{1, 1, 3, 60, 70}, w7},
         .savesWaypoints = true,
         .setup = withWaypoints({{1, 1, 3, 60, 70}, {10, 20, 7, 1, 2}})},
        {.name = "Waypoint deleted",
         .message = Bytes{6} + waypoint7Deleted,
         .logText = " Waypoint",
         .reply = Bytes{6, 7, 0} + zeros(12),
         .logLines = {"<BUFFER> Waypoint Response"},
         .waypoints = {{1, 1, 3, 60, 70}, {5, 5, 9, 60, 70}},
         .savesWaypoints = true,
         .setup = withWaypoints({{1, 1, 3, 60, 70}, w7, {5, 5, 9, 60, 70}})},
        {.name = "Waypoint delete of an unknown ID",
         .message = Bytes{6} + waypoint7Deleted,
         .logText = " Waypoint",
         .reply = Bytes{6, 7, 0} + zeros(12),
         .logLines = {"<BUFFER> Waypoint Response"},
         .waypoints = {{1, 1, 3, 60, 70}},
         .savesWaypoints = true,
         .setup = withWaypoints({{1, 1, 3, 60, 70}})},
        {.name = "Waypoint one byte short",
         .message = Bytes{6} + Bytes(kWaypoint7.begin(), kWaypoint7.end() - 1),
         .logText = " Waypoint Invalid Length"},
        {.name = "Waypoint Request, unknown ID",
         .message = {7, 0x02, 0x01},
         .logText = " Waypoint Request",
         .reply = Bytes{6, 0x02, 0x01} + zeros(12),
         .logLines = {"<BUFFER> Waypoint Response"}},
        {.name = "Waypoint Request, known ID",
         .message = {7, 0x07, 0x00},
         .logText = " Waypoint Request",
         .reply = Bytes{6} + kWaypoint7,
         .logLines = {"<BUFFER> Waypoint Response"},
         .waypoints = {w7},
         .setup = withWaypoints({w7})},
        {.name = "Waypoint Request too short",
         .message = {7, 0x07},
         .logText = " Waypoint Request Invalid Length"},
        {.name = "Waypoint List Request, empty table",
         .message = {9},
         .logText = " Waypoint List Request",
         .reply = Bytes{8, 0, 0},
         .logLines = {"<BUFFER> Waypoint List"}},
        {.name = "Waypoint List Request",
         .message = {9, 1, 2, 3},
         .logText = " Waypoint List Request",
         .reply = Bytes{8, 0x05, 0x00, 0x2C, 0x01},
         .logLines = {"<BUFFER> Waypoint List"},
         .waypoints = {{1, 1, 5, 60, 70}, {2, 2, 300, 60, 70}},
         .setup = withWaypoints({{1, 1, 5, 60, 70}, {2, 2, 300, 60, 70}})},
        {.name = "Frame Reset", .message = {10}, .logText = " Frame Reset"},
        {.name = "Engine Settings",
         .message = {28, 1, 2},
         .logText = " Engine Settings - not supported",
         .reply = Bytes{28} + zeros(23),
         .logLines = {"<BUFFER> Engine Settings Response"}},
        {.name = "Engine Settings Request",
         .message = {29},
         .logText = " Engine Settings Request - not supported",
         .reply = Bytes{28} + zeros(23),
         .logLines = {"<BUFFER> Engine Settings Response"}},
        {.name = "Settings Request",
         .message = {33},
         .logText = " Settings Request",
         .reply = defaultSettingsResponse(),
         .logLines = {"<BUFFER> Settings Response"}},
        {.name = "Settings one byte short",
         .message = Bytes{32} + Bytes(16, 5),
         .logText = " Settings Invalid Length"},
        {.name = "Server IP Settings, one address",
         .message = {36, 10, 0, 0, 1},
         .logText = " Server IP Settings",
         .reply = Bytes{36, 10, 0, 0, 1, 10, 0, 0, 1},
         .priority = 10,
         .logLines = {"<BUFFER> Server IP Settings"},
         .change =
             [](Settings& s) {
                 // The address in force before the message, here the default, becomes the previous
                 // one for both servers. The single address received is then used for both.
                 previousAt(s, 127, 0, 0, 1);
                 serverAt(s, 10, 0, 0, 1);
                 gsServerAt(s, 10, 0, 0, 1);
             }},
        {.name = "Server IP Settings, both addresses",
         .message = {36, 10, 0, 0, 1, 192, 168, 3, 4, 99},
         .logText = " Server IP Settings",
         .reply = Bytes{36, 10, 0, 0, 1, 192, 168, 3, 4},
         .priority = 10,
         .logLines = {"<BUFFER> Server IP Settings"},
         .change =
             [](Settings& s) {
                 // Eight address bytes give each server its own address. The ninth, 99, is surplus
                 // and must change neither the settings nor the reply.
                 previousAt(s, 127, 0, 0, 1);
                 serverAt(s, 10, 0, 0, 1);
                 gsServerAt(s, 192, 168, 3, 4);
             }},
        {.name = "Server IP Settings, seven address bytes",
         .message = {36, 10, 0, 0, 1, 192, 168, 3},
         .logText = " Server IP Settings",
         .reply = Bytes{36, 10, 0, 0, 1, 10, 0, 0, 1},
         .priority = 10,
         .logLines = {"<BUFFER> Server IP Settings"},
         .change =
             [](Settings& s) {
                 // Three bytes are not a whole second address, so they are dropped and the result
                 // is the same as for a message with one address. 192.168.3 must not appear in the
                 // settings or in the reply.
                 previousAt(s, 127, 0, 0, 1);
                 serverAt(s, 10, 0, 0, 1);
                 gsServerAt(s, 10, 0, 0, 1);
             }},
        {.name = "Server IP Settings too short", .message = {36, 10, 0, 0}, .logText = " Server IP Settings"},
        {.name = "Server IP Request",
         .message = {37},
         .logText = " Server IP Request",
         .reply = Bytes{36, 127, 0, 0, 1, 127, 0, 0, 1},
         .priority = 10,
         .logLines = {"<BUFFER> Server IP Settings"}},
        {.name = "Unknown type 200", .message = {200}, .logText = " Unknown Packet Type (200)"},
        {.name = "Unknown type 12", .message = {12, 1}, .logText = " Unknown Packet Type (12)"},
        {.name = "Unknown type 0", .message = {0}, .logText = " Unknown Packet Type (0)"},
        {.name = "Empty message", .message = {}, .logText = " Invalid Length"},

        // From the previous server.
        {.name = "Server IP Request from the previous server",
         .message = {37},
         .fromBackup = true,
         .logText = " Server IP Request (From Backup)",
         .reply = Bytes{36, 127, 0, 0, 1, 127, 0, 0, 1},
         .priority = 10,
         .logLines = {"<BUFFER> Server IP Settings"}},
        {.name = "Server IP Settings from the previous server",
         .message = {36, 10, 0, 0, 1},
         .fromBackup = true,
         .logText = " Server IP Settings (From Backup)",
         .reply = Bytes{36, 10, 0, 0, 1, 10, 0, 0, 1},
         .priority = 10,
         .logLines = {"<BUFFER> Server IP Settings"},
         .change =
             [](Settings& s) {
                 // No previousAt here, unlike the same message from the current server: a move
                 // ordered by the previous server leaves the previous addresses as they were.
                 serverAt(s, 10, 0, 0, 1);
                 gsServerAt(s, 10, 0, 0, 1);
             }},
        {.name = "Server IP Settings from the previous server, both addresses",
         .message = {36, 10, 0, 0, 1, 10, 0, 0, 2},
         .fromBackup = true,
         .logText = " Server IP Settings (From Backup)",
         .reply = Bytes{36, 10, 0, 0, 1, 10, 0, 0, 2},
         .priority = 10,
         .logLines = {"<BUFFER> Server IP Settings"},
         .change =
             [](Settings& s) {
                 serverAt(s, 10, 0, 0, 1);
                 gsServerAt(s, 10, 0, 0, 2);
             }},
        {.name = "Server IP Settings from the previous server too short",
         .message = {36, 1, 2, 3},
         .fromBackup = true,
         .logText = " Server IP Settings (From Backup)"},
        {.name = "Settings Request from the previous server",
         .message = {33},
         .fromBackup = true,
         .logText = " Unknown Packet 33 (From Backup)"},
        {.name = "Settings from the previous server",
         .message = Bytes{32} + Bytes(60, 1),
         .fromBackup = true,
         .logText = " Unknown Packet 32 (From Backup)"},
        {.name = "Text from the previous server",
         .message = {0x40, 'H', 'i'},
         .fromBackup = true,
         .logText = " Unknown Packet 64 (From Backup)"},
        {.name = "Waypoint from the previous server",
         .message = Bytes{6} + kWaypoint7,
         .fromBackup = true,
         .logText = " Unknown Packet 6 (From Backup)"},
    };
}

// Runs each row in a fresh folder and checks all the effects together, including those that must
// not happen. SCOPED_TRACE adds the row's name to a failure, as the loop gives no other clue to
// which message was sent.
TEST(Dispatcher, EveryServerMessageType) {
    for (const Row& row : everyType()) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        DispatchRig rig(folder.path);
        if (row.setup) row.setup(rig);
        // Copied after setup and before the dispatch, then changed by the row. Comparing complete
        // settings also catches a message that alters a field it has no business with.
        Settings expected = rig.settings;
        if (row.change) row.change(expected);

        DispatchResult r = row.fromBackup ? rig.fromBackup(row.message) : rig.dispatch(row.message);

        EXPECT_EQ(r.logText, row.logText);
        // Holds for the short, empty and unknown messages as well: the dispatch reports them
        // through the log text and does not mark them as rejected.
        EXPECT_FALSE(r.rejected);
        // The lists must match exactly, so an unexpected <ERROR> line fails the row too.
        EXPECT_EQ(rig.log.lines, row.logLines);
        EXPECT_EQ(rig.settings, expected);
        EXPECT_EQ(stored(rig.waypoints), row.waypoints);
        // Set Outputs raises this flag just as Poll does, although its log text says it is not
        // supported.
        EXPECT_EQ(rig.link->pollRequest, row.poll);
        EXPECT_TRUE(rig.window.shown.empty());

        const auto queued = rig.queued();
        if (row.reply) {
            // An ASSERT, because the lines below index the first entry. A failure here ends the
            // whole test, so the rows after it are not run.
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(queued[0]->data, *row.reply);
            EXPECT_EQ(queued[0]->priority, row.priority);
            EXPECT_EQ(queued[0]->fileOffset, -1);  // never kept in the outbox
            EXPECT_EQ(queued[0]->pagerNumber, 0);
            EXPECT_TRUE(queued[0]->displayText.empty());
        } else {
            EXPECT_TRUE(queued.empty());
            EXPECT_EQ(r.reply, DispatchResult::Reply::None);
        }

        // The settings file is written exactly when the settings changed; the waypoint file holds the
        // table after each waypoint message, and the Reporting dialog is asked to refresh its list.
        EXPECT_EQ(fs::exists(rig.settings.iniFile), bool(row.change));
        // Reads a sample of the addresses back from the file. None of the expected values is -1,
        // so a key that was not written shows up through the default. The first element spells out
        // std::pair to give the list its type, which lets the others be plain braces.
        if (row.change) {
            for (auto [key, value] : {std::pair{"Address1", expected.ipAddress1},
                                      {"Address4", expected.ipAddress4},
                                      {"GSAddress1", expected.gsAddress1},
                                      {"GSAddress4", expected.gsAddress4},
                                      {"PrevAddress1", expected.prevAddress1},
                                      {"GSPrevAddress4", expected.gsPrevAddress4}})
                EXPECT_EQ(rig.store.GetSettingInt("IP", key, -1), value) << key;
        }
        // A delete of an unknown ID still counts as one save although the table stays the same,
        // while a Waypoint Request or a message that is too short saves nothing.
        EXPECT_EQ(rig.waypointFile.saves, row.savesWaypoints ? 1 : 0);
        if (row.savesWaypoints) {
            // The file is compared with an encoding of the table as it is now, so a save made
            // before the change was applied would fail.
            EXPECT_EQ(readFile(folder.path / "waypoint.dat"), waypointfile::encode(rig.waypoints));
            EXPECT_EQ(rig.waypointFile.refreshes, std::vector<std::int32_t>{0});
        } else {
            EXPECT_FALSE(fs::exists(folder.path / "waypoint.dat"));
            EXPECT_TRUE(rig.waypointFile.refreshes.empty());
        }
    }
}

// A Settings message with every field set to an in-range value other than its default: block offset k
// is message byte 1 + k. The reserved bytes and the unused bits are set, so that ignoring them shows.
Bytes fullSettingsMessage() {
    // 55 bytes in all: the type, 51 block bytes up to minSats and three surplus ones. The flag
    // byte 0x7C is the exact inverse of the default 0x83, so each switch changes, and 0xFE has bit
    // 0 clear, which turns useStarts off.
    return Bytes{32,
                 0xEE,        // reserved
                 20,   0,     // cityMinTime 20
                 0x08, 0x07,  // cityMaxTime 1800
                 0xF4, 0x01,  // cityDist 500
                 0x2C, 0x01,  // cityThreshold 300
                 30,   0,     // highwayMinTime 30
                 0x84, 0x03,  // highwayMaxTime 900
                 0x88, 0x13,  // highwayDist 5000
                 0x84, 0x03,  // highwayThreshold 900
                 0x7C,        // city and highway distance, waypoints, the unused bit, overspeed
                 0xE8, 0x03,  // overSpeed 1000
                 60,   0,     // overTime 60
                 120,  0,     // stopTime 120
                 50,   0,     // stopSpeed 50
                 200,  0,     // goSpeed 200
                 0xFE,        // useStarts off, the other bits set
                 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                 30,                               // gsPPPTimeout 30
                 0x58, 0x02,                       // bufferTime 600
                 0xBB, 0xBB, 0xBB, 0xBB, 20,   0,  // startTime 20
                 0xB0, 0x04,                       // ipCheck 1200
                 2,                                // bufferEvents
                 45,                               // headChange
                 15,   0,                          // headTime 15
                 0xCC,                             // reserved
                 5,                                // minSats
                 0xDD, 0xDD, 0xDD};
}

// A group is applied if the message reaches its last byte and is otherwise left alone as a whole.
// Group 1 ends with highwayThreshold (18 bytes), group 2 with useStarts (30), group 3 with
// bufferTime (38) and group 4 with minSats (52).
TEST(Dispatcher, SettingsAreTakenInWholeGroupsAsLongAsTheMessageHoldsThem) {
    auto group1 = [](Settings& s) {
        s.cityMinTime = 20, s.cityMaxTime = 1800, s.cityDist = 500, s.cityThreshold = 300;
        s.highwayMinTime = 30, s.highwayMaxTime = 900, s.highwayDist = 5000, s.highwayThreshold = 900;
    };
    // The switches follow from the flag byte 0x7C: bits 0, 1 and 7 are clear, so city time,
    // highway time and stops go off, and the other four go on.
    auto group2 = [](Settings& s) {
        s.useCityTime = false, s.useHighwayTime = false, s.useStops = false;
        s.useCityDistance = true, s.useHighwayDistance = true, s.useWaypoints = true, s.useOverspeed = true;
        s.overSpeed = 1000, s.overTime = 60, s.stopTime = 120, s.stopSpeed = 50, s.goSpeed = 200;
        s.useStarts = false;
    };
    auto group3 = [](Settings& s) { s.gsPPPTimeout = 30, s.bufferTime = 600; };
    auto group4 = [](Settings& s) {
        s.startTime = 20, s.ipCheck = 1200, s.bufferEvents = 2, s.headChange = 45, s.headTime = 15,
        s.minSats = 5;
    };
    const Bytes full = fullSettingsMessage();
    // The lengths and offsets below count on this layout, so a field added to or lost from the
    // message stops the test here instead of causing confusing mismatches later.
    ASSERT_EQ(full.size(), 55u);
    // The lengths go in pairs, the shortest and the longest that give the same groups: 18 and 29,
    // 30 and 37, 38 and 51, 52 and 55. At 29, for example, only the useStarts byte is missing and
    // none of group 2 may be applied.
    for (std::size_t length : {18u, 29u, 30u, 37u, 38u, 51u, 52u, 55u}) {
        SCOPED_TRACE(length);
        TempFolder folder;
        DispatchRig rig(folder.path);
        Settings expected = rig.settings;
        // The conditions add up, so a message of 38 bytes is expected to bring groups 1, 2 and 3.
        if (length >= 18) group1(expected);
        if (length >= 30) group2(expected);
        if (length >= 38) group3(expected);
        if (length >= 52) group4(expected);

        // A message that ends inside a group is still an ordinary Settings message: the log text
        // carries no length error and a reply is queued.
        DispatchResult r =
            rig.dispatch(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_EQ(r.logText, " Settings");
        EXPECT_EQ(rig.settings, expected);
        EXPECT_EQ(rig.log.lines, std::vector<std::string>{"<BUFFER> Settings Response"});

        // Every written value reads back from the settings file.
        EXPECT_EQ(rig.store.GetSettingInt("REPORTING", "CityMaxTime", -1), expected.cityMaxTime);
        // A bool has no impossible value to serve as the default, so the opposite of the expected
        // one is passed; a missing key then fails. The integers use -1 for this, which also shows
        // that fields of groups the message didn't reach are in the file.
        EXPECT_EQ(rig.store.GetSettingBool("REPORTING", "UseStops", !expected.useStops), expected.useStops);
        EXPECT_EQ(rig.store.GetSettingInt("GS", "PPPTimeout", -1), expected.gsPPPTimeout);
        EXPECT_EQ(rig.store.GetSettingInt("GENERAL", "MinSats", -1), expected.minSats);
        EXPECT_EQ(rig.store.GetSettingInt("IP", "Check", -1), expected.ipCheck);

        const auto queued = rig.queued();
        ASSERT_EQ(queued.size(), 1u);
        // The response has its full size whatever the length of the message, with the values in
        // force filling the groups that weren't sent.
        EXPECT_EQ(queued[0]->data.size(), 55u);
        if (length >= 52) {
            // The response is the block as sent, with the reserved bytes and the unused bits cleared.
            Bytes response = Bytes{32, 33, kMajor, kMinor} + Bytes(full.begin() + 1, full.begin() + 52);
            // Block offsets of the reserved bytes: 0, then 29 to 33 (sent as 0xAA), 37 to 40
            // (0xBB) and 49 (0xCC). The three 0xDD bytes lie past the block and were already cut
            // off by the copy above.
            for (std::size_t k : {0, 29, 30, 31, 32, 33, 37, 38, 39, 40, 49})
                response[4 + k] = 0;
            // The flag byte at block offset 17 loses its unused bit: 0x7C becomes 0x5C.
            response[4 + 17] &= ~0x20;
            // Of the byte at block offset 28 only bit 0, useStarts, is reported, so 0xFE comes
            // back as 0.
            response[4 + 28] &= 0x01;
            EXPECT_EQ(queued[0]->data, response);
        }
    }
}

// Out-of-range values must be corrected before anything else uses them, so the same clamped
// numbers are looked for in memory, in the settings file and in the response.
TEST(Dispatcher, SettingsAreClampedBeforeTheyAreSavedAndReported) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    Bytes m = fullSettingsMessage();
    // Ends the message right after useStarts, so it holds groups 1 and 2 and nothing beyond them.
    m.resize(30);
    m[2] = 0, m[3] = 0;        // cityMinTime 0
    m[8] = 0xB8, m[9] = 0x0B;  // cityThreshold 3000
    m[16] = 0, m[17] = 0;      // highwayThreshold 0
    m[18] = 0x20;              // only the unused flag bit
    rig.dispatch(m);

    EXPECT_EQ(rig.settings.cityMinTime, 1);
    EXPECT_EQ(rig.settings.cityThreshold, 2560);
    // A threshold of 0 goes to the upper limit, not to the lowest allowed value, and so ends up
    // the same as the 3000 sent for the city.
    EXPECT_EQ(rig.settings.highwayThreshold, 2560);
    EXPECT_FALSE(rig.settings.useCityTime || rig.settings.useHighwayTime || rig.settings.useCityDistance ||
                 rig.settings.useHighwayDistance || rig.settings.useWaypoints || rig.settings.useOverspeed ||
                 rig.settings.useStops);
    EXPECT_EQ(rig.store.GetSettingInt("REPORTING", "CityMinTime", -1), 1);
    EXPECT_EQ(rig.store.GetSettingInt("REPORTING", "CityThreshold", -1), 2560);
    // Asked with a default of true, so that a key missing from the file can't pass for a switch
    // that is off.
    EXPECT_EQ(rig.store.GetSettingBool("REPORTING", "UseCityTime", true), false);

    const Bytes& response = rig.queued().at(0)->data;
    EXPECT_EQ(Bytes(response.begin() + 5, response.begin() + 7), (Bytes{1, 0}));
    // cityThreshold is at block offset 7, which is response byte 11; 0x00, 0x0A is 0x0A00 = 2560,
    // the clamped value and not the 3000 received.
    EXPECT_EQ(Bytes(response.begin() + 11, response.begin() + 13), (Bytes{0x00, 0x0A}));
    EXPECT_EQ(response[4 + 17], 0);
}

// A repeated message is not skipped as a duplicate. It is applied in full and answered again,
// since the sender may have missed the first reply.
TEST(Dispatcher, ARetriedSettingsMessageIsAppliedAndAnsweredAgain) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    const Bytes m = fullSettingsMessage();
    rig.dispatch(m);
    rig.settings.cityMinTime = 99;  // changed in between, as the Reporting dialog could
    // The second argument marks the message as a retry.
    DispatchResult r = rig.dispatch(m, true);
    EXPECT_EQ(r.logText, " Settings");
    // Back from 99 to the value in the message, which shows that the retry was really applied and
    // not just answered.
    EXPECT_EQ(rig.settings.cityMinTime, 20);
    const auto queued = rig.queued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0]->data, queued[1]->data);
}

// Follows the previous addresses through a move, a retry of it, a second move and a move ordered
// by the previous server. The steps build on each other, so their order matters.
TEST(Dispatcher, ServerAddressMovesTheUnitAndARetryKeepsThePreviousServer) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    const Bytes m{36, 10, 0, 0, 1, 10, 0, 0, 2};
    rig.dispatch(m);
    DispatchResult again = rig.dispatch(m, true);  // the acknowledgement of the first was lost

    EXPECT_EQ(again.logText, " Server IP Settings");
    EXPECT_EQ(again.reply, DispatchResult::Reply::ServerIP);
    // Built from the defaults and not copied from the rig, so each difference after the two
    // dispatches has to be named here. The file paths depend on the temporary folder and are taken
    // over from the rig.
    Settings expected;
    defaultSettings(expected);
    expected.appFolder = rig.settings.appFolder, expected.iniFile = rig.settings.iniFile;
    expected.rxFile = rig.settings.rxFile;
    previousAt(expected, 127, 0, 0, 1);
    serverAt(expected, 10, 0, 0, 1);
    gsServerAt(expected, 10, 0, 0, 2);
    EXPECT_EQ(rig.settings, expected);
    EXPECT_EQ(rig.store.GetSettingInt("IP", "PrevAddress1", -1), 127);
    EXPECT_EQ(rig.store.GetSettingInt("IP", "GSAddress4", -1), 2);
    // The retry is answered as well, so there is one reply for each of the two dispatches.
    EXPECT_EQ(rig.queued().size(), 2u);

    // A real move afterwards makes the address in force the previous one.
    rig.dispatch({36, 10, 0, 0, 9});
    EXPECT_EQ(rig.settings.prevAddress4, 1);
    EXPECT_EQ(rig.settings.gsPrevAddress4, 2);
    EXPECT_EQ(rig.settings.ipAddress4, 9);
    EXPECT_EQ(rig.settings.gsAddress4, 9);

    // The previous server can still move the unit; that keeps the previous addresses.
    rig.fromBackup({36, 10, 0, 0, 7});
    // Still 1 and not 9, the address in force just before: the unit goes on knowing the server
    // that ordered this move as its previous one.
    EXPECT_EQ(rig.settings.prevAddress4, 1);
    EXPECT_EQ(rig.settings.ipAddress4, 7);
    EXPECT_EQ(rig.store.GetSettingInt("IP", "Address4", -1), 7);
    EXPECT_EQ(rig.store.GetSettingInt("IP", "PrevAddress4", -1), 1);
}

// Writing a setting must edit the existing file and not replace it, so that comments and keys from
// elsewhere, such as DeviceID, survive.
TEST(Dispatcher, TheSettingsFileKeepsItsOtherLines) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    writeFile(rig.settings.iniFile, toBytes("; fleet unit\n[GENERAL]\nDeviceID=1.2.3\n[IP]\nAddress1=127\n"));
    rig.dispatch({36, 10, 0, 0, 1});
    const std::string text = toString(readFile(rig.settings.iniFile));
    // With a start position of 0, rfind can match only at the beginning, so this is a starts-with
    // test. The text from [IP] onwards is not compared, as new keys are added there.
    EXPECT_EQ(text.rfind("; fleet unit\n[GENERAL]\nDeviceID=1.2.3\n", 0), 0u) << text;
    EXPECT_EQ(rig.store.GetSettingInt("IP", "Address1", -1), 10);
}

TEST(Dispatcher, WaypointEdgeCases) {
    TempFolder folder;
    DispatchRig rig(folder.path);

    // A full table keeps its 200 waypoints; the reply carries the ID and zeros.
    for (int id = 100; id < 300; ++id)
        addWaypoint(rig.waypoints, {1, 2, id, 60, 70});
    rig.dispatch(Bytes{6} + kWaypoint7);
    EXPECT_EQ(rig.waypoints.count(), 200);
    // Index 0 means not found, which works because records are numbered from 1.
    EXPECT_EQ(rig.waypoints.findWaypoint(7), 0);
    EXPECT_EQ(rig.queued().back()->data, (Bytes{6, 7, 0} + zeros(12)));

    // An update clears the run-time fields of the waypoint.
    WaypointRecord& w = rig.waypoints.wayPoints[5];
    w.distance = 321, w.inside = true, w.reported = true;
    Bytes update = Bytes{6} + kWaypoint7;
    update[1] = static_cast<std::uint8_t>(w.id);
    rig.dispatch(update);
    EXPECT_EQ(w.latitude, 45.5);
    EXPECT_EQ(w.distance, 0);
    EXPECT_FALSE(w.inside || w.reported);

    // Coordinates: -90 and -180 are sent as 0; a scaled latitude of 511.7 is sent as 512; values the
    // server sent beyond the usual range come back as they were sent.
    rig.waypoints = WaypointTable{};
    addWaypoint(rig.waypoints, {-90, -180, 1, 60, 70});
    // Shows rounding in place of truncation, which would send 511. The longitude 0 becomes (0 +
    // 180) * 10000 = 1800000 = 0x1B7740, and the inner radius 65596 is cut to its low 16 bits, 60.
    addWaypoint(rig.waypoints, {511.7 / 10000 - 90, 0, 2, 65536 + 60, 70});
    rig.dispatch({7, 1, 0});
    EXPECT_EQ(rig.queued().back()->data, (Bytes{6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 0, 70, 0}));
    rig.dispatch({7, 2, 0});
    EXPECT_EQ(rig.queued().back()->data,
              (Bytes{6, 2, 0, 0x00, 0x02, 0x00, 0x00, 0x40, 0x77, 0x1B, 0x00, 60, 0, 70, 0}));
    // The coordinates are unsigned 32-bit numbers: 0xFFFFFFFF is 4294967295, which gives a
    // latitude of about 429406.73. Read as signed it would be -1 and give -90.0001, so the check
    // below would fail.
    const Bytes far{6, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 2, 0};
    rig.dispatch(far);
    EXPECT_GT(rig.waypoints.wayPoints[3].latitude, 429000.0);  // stored without a range check
    // The extreme values survive the way to a double and back without losing a unit.
    EXPECT_EQ(rig.queued().back()->data, far);
    EXPECT_FALSE(rig.log.containsPrefix("<ERROR>"));
}

TEST(Dispatcher, AFailedWaypointFileIsLoggedAndTheReplyStillGoes) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    // A folder with the name of the temporary file keeps the save from writing it, which provokes
    // the failure without changing any access rights.
    fs::create_directory(folder.path / "waypoint.dat.tmp");
    rig.dispatch(Bytes{6} + kWaypoint7);
    // The table keeps the new waypoint although the file could not be written, and the reply
    // reports what is in the table.
    EXPECT_EQ(rig.waypoints.findWaypoint(7), 1);
    EXPECT_TRUE(rig.log.containsPrefix("<ERROR> saveWaypoints ("));
    EXPECT_EQ(rig.queued().at(0)->data, (Bytes{6} + kWaypoint7));
}

TEST(Dispatcher, AFailedSettingsWriteIsLoggedAndTheNewValuesStayInForce) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    fs::create_directory(rig.settings.iniFile);  // a folder where the file should be
    rig.dispatch({36, 10, 0, 0, 1});
    EXPECT_TRUE(rig.log.containsPrefix("<ERROR> WriteSetting ("));
    // Memory and reply both carry the new address, so a failed write affects the file but not the
    // running unit.
    EXPECT_EQ(rig.settings.ipAddress1, 10);
    EXPECT_EQ(rig.queued().at(0)->data, (Bytes{36, 10, 0, 0, 1, 10, 0, 0, 1}));
}

// Poll requests are a flag and not a counter: the second poll finds it already set, and
// takePollRequest clears it as it reads it, so the second call returns false.
TEST(Dispatcher, TwoPollsAskForOnePositionReport) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    rig.dispatch({2});
    rig.dispatch({2});
    EXPECT_TRUE(rig.link->takePollRequest());
    EXPECT_FALSE(rig.link->takePollRequest());
}

TEST(Dispatcher, WithoutItsPartsConnectedAMessageIsLoggedNotLost) {
    TempFolder folder;
    LinkRig plain(folder.path, false);  // a Link whose settings store and waypoint file were never connected
    plain.settings.iniFile = (folder.path / "Tarvik.ini").string();
    plain.start();
    DispatchResult r;
    plain.link->dispatchMessage(Bytes{6} + kWaypoint7, false, r);
    EXPECT_EQ(r.logText, " Waypoint");
    EXPECT_EQ(r.reply, DispatchResult::Reply::Waypoint);
    // The missing waypoint file costs just the save and leaves this log line; the result still
    // names the Waypoint reply and the table still takes the waypoint.
    EXPECT_TRUE(plain.log.contains("<ERROR> parse (No waypoint file connected)"));
    EXPECT_EQ(plain.waypoints.findWaypoint(7), 1);
}

}  // namespace
}  // namespace tarvik::test
