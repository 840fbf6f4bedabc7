// The waypoint table and waypoint.dat: the table's rules (unique IDs, at most 200, delete by moving the
// last entry, clamps), the file written byte for byte and read back, crafted files, and failed writes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/waypoints.h"
#include "support/fakes.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;

// Gives a test its own temporary directory and removes it with all its contents when the test
// ends, so no waypoint file leaks from one test into another. Do not copy one: both copies would
// name the same directory, and the first to be destroyed would delete it under the other.
class Folder {
public:
    Folder() {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and
        // the path is taken from it only after the call succeeds.
        std::string pattern = (fs::temp_directory_path() / "tarvik-waypoints-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder() {
        // With an error_code a failed removal is ignored, where the other overload would throw out
        // of a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string appFolder() const { return path.string() + "/"; }
    fs::path file() const { return path / "waypoint.dat"; }
    fs::path path;
};

// A file that cannot be opened reads as no bytes, the same as an empty one; a test that must tell
// the two apart has to check that the file exists.
Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Spaces are stepped over singly and may stand anywhere between pairs, so "00 0000" gives three
// bytes. A lone digit at the end is dropped, and text that is not hexadecimal makes stoi throw.
Bytes hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// One 28-byte record (the host is little-endian, like the file).
Bytes record(double lat, double lon, std::int32_t id, std::int32_t inner, std::int32_t outer) {
    // The fields are copied one by one to offsets 0, 8, 16, 20 and 24. Copying a struct of them
    // whole would bring in padding wherever doubles are aligned to 8 bytes, making 32 bytes
    // instead of 28.
    Bytes r(28);
    std::memcpy(&r[0], &lat, 8);
    std::memcpy(&r[8], &lon, 8);
    std::memcpy(&r[16], &id, 4);
    std::memcpy(&r[20], &inner, 4);
    std::memcpy(&r[24], &outer, 4);
    return r;
}

// Lays the records end to end behind the version byte. There is no count in the file, so n records
// make 1 + 28n bytes and a reader has to go by the length.
Bytes file(std::initializer_list<Bytes> records, std::uint8_t version = 0) {
    Bytes f{version};
    for (const Bytes& r : records)
        f.insert(f.end(), r.begin(), r.end());
    return f;
}

// The five values a record keeps on disk. The run-time fields are left out, so comparing two
// tables through this type says nothing about them. Doubles are compared exactly, and a NaN that
// survived loading would fail the comparison, since it equals nothing.
struct Stored {
    double lat, lon;
    std::int32_t id, inner, outer;
    bool operator==(const Stored&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it to print entries when a
// comparison fails.
void PrintTo(const Stored& s, std::ostream* os) {
    *os << "{" << s.lat << ", " << s.lon << ", id " << s.id << ", " << s.inner << ", " << s.outer << "}";
}

// Entries occupy indices 1 to count(); slot 0 holds no waypoint and is skipped. The order is kept,
// so comparisons also check where each entry sits.
std::vector<Stored> stored(const WaypointTable& t) {
    std::vector<Stored> v;
    for (int i = 1; i <= t.count(); ++i) {
        const WaypointRecord& w = t.wayPoints[static_cast<std::size_t>(i)];
        v.push_back({w.latitude, w.longitude, w.id, w.innerRadius, w.outerRadius});
    }
    return v;
}

// Writes coordinates and radii straight into the new entry, past any clamping, so a test can start
// from values out of range. The IDs must differ: a refused one returns 0, which fails the
// expectation but does not stop the loop, and the values would then land in slot 0.
WaypointTable tableOf(const std::vector<Stored>& entries) {
    WaypointTable t;
    for (const Stored& s : entries) {
        const std::int32_t i = t.addWaypoint(s.id);
        EXPECT_GT(i, 0);
        WaypointRecord& w = t.wayPoints[static_cast<std::size_t>(i)];
        w.latitude = s.lat;
        w.longitude = s.lon;
        w.innerRadius = s.inner;
        w.outerRadius = s.outer;
    }
    return t;
}

// Both entries lie within the permitted ranges, 65535 being the largest radius, so loading has
// nothing to clamp and the second save must reproduce the first exactly.
TEST(WaypointFile, IsWrittenByteForByteAndReadsBackToTheSameBytes) {
    Folder folder;
    RecordingLog log;
    WaypointTable t = tableOf({{45.5, -3.0, 7, 200, 400}, {-33.8688, 151.2093, -5, 50, 65535}});
    t.wayPoints[1].distance = 1234;  // run-time fields are never stored
    t.wayPoints[1].inside = true;
    ASSERT_TRUE(saveWaypoints(t, folder.appFolder(), log));

    const Bytes written = readFile(folder.file());
    ASSERT_EQ(written.size(), 1u + 2 * 28);
    // The first record written out by hand: 45.5 and -3.0 as IEEE doubles, then 7, 200 and 400.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 29),
              hex("00 0000000000C04640 00000000000008C0 07000000 C8000000 90010000"));
    // The second record starts at 1 + 28 = 29 and its ID lies 16 bytes in, at 45. In two's
    // complement, low byte first, -5 is FB FF FF FF.
    EXPECT_EQ(Bytes(written.begin() + 45, written.begin() + 49), hex("FBFFFFFF"));  // ID -5

    WaypointTable loaded;
    loadWaypoints(loaded, folder.appFolder(), log);
    EXPECT_EQ(stored(loaded), stored(t));
    EXPECT_EQ(loaded.wayPoints[1].distance, 0);
    EXPECT_FALSE(loaded.wayPoints[1].inside);
    ASSERT_TRUE(saveWaypoints(loaded, folder.appFolder(), log));
    EXPECT_EQ(readFile(folder.file()), written);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(fs::exists(folder.path / "waypoint.dat.tmp"));
}

TEST(WaypointFile, AnEmptyTableIsTheVersionByteAlone) {
    Folder folder;
    RecordingLog log;
    ASSERT_TRUE(saveWaypoints(WaypointTable{}, folder.appFolder(), log));
    EXPECT_EQ(readFile(folder.file()), Bytes{0});
}

// One row of the load test: the file as found, then the table and the complete log expected after
// loading. An absent file and an empty one are separate cases, which is why the contents are
// optional.
struct Crafted {
    const char* name;
    std::optional<Bytes> contents;  // nothing: no file
    std::vector<Stored> expected;
    std::vector<std::string> logLines;
};

std::vector<Crafted> craftedFiles() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Bytes many{0};
    // One record more than the table holds; the extra one is expected to be dropped without a log
    // line.
    for (int id = 1; id <= 201; ++id) {
        Bytes r = record(1.0, 2.0, id, 100, 200);
        many.insert(many.end(), r.begin(), r.end());
    }
    std::vector<Stored> first200;
    for (int id = 1; id <= 200; ++id)
        first200.push_back({1.0, 2.0, id, 100, 200});
    Bytes shortLast = file({record(10, 20, 1, 100, 200)});
    Bytes cut = record(30, 40, 2, 100, 200);
    // Leaves 27 of the second record's 28 bytes, so the file is 1 + 28 + 27 = 56 bytes long. The
    // incomplete record is ignored and the whole one before it is kept.
    shortLast.insert(shortLast.end(), cut.begin(), cut.end() - 1);

    // With a repeated ID the first record wins and reading goes on after the duplicate. The inner
    // radius is held to 50..65535 and the outer to at least the inner, up to 65535: 70000 and 0
    // become 65535 and 65535, while -7 and 80 become 50 and 80. A latitude beyond 90 or a
    // longitude beyond 180, or one that is NaN or infinite, becomes 0 rather than the nearest
    // limit, each without touching the other: 95, 10 becomes 0, 10. The limits themselves are
    // kept.
    return {
        {"absent", std::nullopt, {}, {}},
        {"empty", Bytes{}, {}, {}},
        {"version byte only", Bytes{0}, {}, {}},
        {"wrong version",
         file({record(10, 20, 1, 100, 200)}, 1),
         {},
         {"<WARNING> Invalid waypoints file version"}},
        {"short last record", shortLast, {{10, 20, 1, 100, 200}}, {}},
        {"201 records", many, first200, {}},
        {"duplicate IDs",
         file({record(10, 20, 5, 100, 200), record(30, 40, 5, 300, 400), record(1, 2, 6, 60, 70)}),
         {{10, 20, 5, 100, 200}, {1, 2, 6, 60, 70}},
         {}},
        {"radii to clamp",
         file({record(0, 0, 1, 10, 5), record(0, 0, 2, 70000, 0), record(0, 0, 3, -7, 80),
               record(0, 0, 4, 60, 59)}),
         {{0, 0, 1, 50, 50}, {0, 0, 2, 65535, 65535}, {0, 0, 3, 50, 80}, {0, 0, 4, 60, 60}},
         {}},
        {"coordinates out of range",
         file({record(95, 10, 1, 100, 200), record(-90, -180, 2, 100, 200),
               record(90.0001, 180.0001, 3, 100, 200)}),
         {{0, 10, 1, 100, 200}, {-90, -180, 2, 100, 200}, {0, 0, 3, 100, 200}},
         {}},
        {"NaN and infinite coordinates",
         file({record(nan, 10, 1, 100, 200), record(20, -nan, 2, 100, 200), record(inf, -inf, 3, 100, 200)}),
         {{0, 10, 1, 100, 200}, {20, 0, 2, 100, 200}, {0, 0, 3, 100, 200}},
         {}},
    };
}

TEST(WaypointFile, CraftedFilesLoadAsTheRulesSay) {
    for (const Crafted& c : craftedFiles()) {
        SCOPED_TRACE(c.name);
        Folder folder;
        RecordingLog log;
        if (c.contents) writeFile(folder.file(), *c.contents);
        WaypointTable t;
        loadWaypoints(t, folder.appFolder(), log);
        EXPECT_EQ(stored(t), c.expected);
        EXPECT_EQ(log.lines, c.logLines);
        for (int i = 1; i <= t.count(); ++i) {
            EXPECT_EQ(t.wayPoints[static_cast<std::size_t>(i)].distance, 0);
            EXPECT_FALSE(t.wayPoints[static_cast<std::size_t>(i)].inside);
            EXPECT_FALSE(t.wayPoints[static_cast<std::size_t>(i)].reported);
        }
        // Loading never rewrites the file; an absent one is created empty.
        ASSERT_TRUE(fs::exists(folder.file()));
        EXPECT_EQ(readFile(folder.file()), c.contents.value_or(Bytes{}));
    }
}

TEST(WaypointFile, AWrongVersionIsReplacedByTheNextSave) {
    Folder folder;
    RecordingLog log;
    writeFile(folder.file(), file({record(10, 20, 1, 100, 200)}, 7));
    WaypointTable t;
    loadWaypoints(t, folder.appFolder(), log);
    ASSERT_EQ(t.count(), 0);
    t.addWaypoint(9);
    ASSERT_TRUE(saveWaypoints(t, folder.appFolder(), log));
    // Saving writes version 0 whatever the old file had. The new waypoint goes out with radii of
    // 0, which shows that neither adding nor saving clamps; the minimum of 50 is applied on
    // loading.
    EXPECT_EQ(readFile(folder.file()), file({record(0, 0, 9, 0, 0)}));
}

TEST(WaypointFile, AFailedSaveIsLoggedAndKeepsTheOldFile) {
    Folder folder;
    RecordingLog log;
    const Bytes old = file({record(10, 20, 1, 100, 200)});
    writeFile(folder.file(), old);
    // The new file cannot be created beside the old one.
    fs::create_directory(folder.path / "waypoint.dat.tmp");
    WaypointTable t = tableOf({{1, 2, 3, 100, 200}});
    EXPECT_FALSE(saveWaypoints(t, folder.appFolder(), log));
    EXPECT_EQ(readFile(folder.file()), old);
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // error text after the parenthesis open.
    EXPECT_EQ(log.lines[0].rfind("<ERROR> saveWaypoints (", 0), 0u) << log.lines[0];
}

TEST(WaypointFile, AProgramFolderThatIsNoFolderIsLogged) {
    Folder folder;
    RecordingLog log;
    // A regular file stands where the folder should be, so nothing can be opened or created
    // beneath it.
    writeFile(folder.path / "plain", Bytes{1});
    const std::string notAFolder = (folder.path / "plain").string() + "/";
    WaypointTable t = tableOf({{1, 2, 3, 100, 200}});
    EXPECT_FALSE(saveWaypoints(t, notAFolder, log));
    // Starts with an entry so that the count of 0 below proves a failed load empties the table.
    WaypointTable loaded = tableOf({{1, 2, 3, 100, 200}});
    loadWaypoints(loaded, notAFolder, log);
    EXPECT_EQ(loaded.count(), 0);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].rfind("<ERROR> saveWaypoints (", 0), 0u) << log.lines[0];
    EXPECT_EQ(log.lines[1].rfind("<ERROR> loadWaypoints (", 0), 0u) << log.lines[1];
}

TEST(WaypointTable, AddRefusesDuplicatesAndA201stEntry) {
    WaypointTable t;
    EXPECT_EQ(t.addWaypoint(42), 1);
    EXPECT_EQ(t.addWaypoint(42), 0);
    // IDs 1001 to 1199 take indices 2 to 200 behind the first entry and fill the table.
    for (int id = 1; id < 200; ++id)
        EXPECT_EQ(t.addWaypoint(1000 + id), id + 1);
    EXPECT_EQ(t.count(), 200);
    // ID 5 is not in the table yet, so the refusal comes from the limit and not from a duplicate.
    EXPECT_EQ(t.addWaypoint(5), 0);
    EXPECT_EQ(t.count(), 200);
    EXPECT_EQ(t.wayPoints.size(), 201u);
}

TEST(WaypointTable, DeleteMovesTheLastEntryIntoThePlace) {
    WaypointTable t = tableOf({{1, 1, 10, 50, 50}, {2, 2, 20, 50, 50}, {3, 3, 30, 50, 50}});
    // Entry 30 moves from index 3 to index 1, so an index held across a deletion may name another
    // waypoint afterwards.
    t.deleteWaypoint(t.findWaypoint(10));
    EXPECT_EQ(stored(t), (std::vector<Stored>{{3, 3, 30, 50, 50}, {2, 2, 20, 50, 50}}));
    // Two entries remain, so 0 and 3 lie just outside the table on either side and must change
    // nothing.
    t.deleteWaypoint(0);
    t.deleteWaypoint(3);
    EXPECT_EQ(t.count(), 2);
    // This one is itself the last entry, so the table just gets shorter.
    t.deleteWaypoint(t.findWaypoint(20));
    EXPECT_EQ(stored(t), (std::vector<Stored>{{3, 3, 30, 50, 50}}));
}

TEST(WaypointTable, ClampIgnoresIndicesOutsideTheTable) {
    WaypointTable t = tableOf({{95, 200, 1, 1, 1}});
    // The single entry has index 1. Indices 0 and 2 must leave its out-of-range values alone, and
    // the call with 1 then corrects all four.
    t.clampWaypoint(0);
    t.clampWaypoint(2);
    EXPECT_EQ(stored(t), (std::vector<Stored>{{95, 200, 1, 1, 1}}));
    t.clampWaypoint(1);
    EXPECT_EQ(stored(t), (std::vector<Stored>{{0, 0, 1, 50, 50}}));
}

}  // namespace
}  // namespace tarvik::test
