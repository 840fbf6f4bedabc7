// The world's background lines: the PNT reader on hand-made records and on Debian's marble-qt-data, and
// the levels of detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "map/worlddata.h"

namespace tarvik::map {
namespace {

std::string record(int code, int lat, int lon) {
    std::string s;
    for (const int v : {code, lat, lon}) {
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        s += char(u & 0xFF);
        s += char(u >> 8);
    }
    return s;
}

TEST(WorldDataTest, ReadsLinesAndRefusesBrokenFiles) {
    const std::string two = record(1001, 60, 120) + record(1, 120, 180) + record(2, 60, 120) +  // 3 points
                            record(1002, 0, 10740) + record(3, 0, -10740);  // across the date line
    const std::vector<GeoLine> lines = parsePnt(two, false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].points.size(), 3u);
    EXPECT_FLOAT_EQ(lines[0].points[1].lat, 2);
    EXPECT_FLOAT_EQ(lines[0].points[1].lon, 3);
    // Longitudes are unwrapped: 179 then 181, not -179.
    EXPECT_FLOAT_EQ(lines[1].points[1].lon, 181);
    EXPECT_FLOAT_EQ(lines[1].maxLon, 181);

    EXPECT_THROW(parsePnt(two.substr(1), false), PntError);                           // not whole records
    EXPECT_THROW(parsePnt(record(1, 0, 0), false), PntError);                         // no line started
    EXPECT_THROW(parsePnt(record(1001, 5401, 0) + record(1, 0, 0), false), PntError); // beyond the pole
    EXPECT_THROW(parsePnt(record(1001, 0, -10801), false), PntError);
    EXPECT_TRUE(parsePnt("", true).empty());
}

TEST(WorldDataTest, AnOutlineAroundThePoleIsClosedAlongIt) {
    std::string ring;
    for (int lon = -10800, k = 0; lon <= 10800; lon += 1800, ++k)
        ring += record(k == 0 ? 5001 : 1, -4000, lon == 10800 ? -10800 : lon);
    const std::vector<GeoLine> lines = parsePnt(ring, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0].minLat, -90);
    EXPECT_FLOAT_EQ(lines[0].maxLon - lines[0].minLon, 360);
}

TEST(WorldDataTest, SimplifiedLinesStayWithinTheirTolerance) {
    std::vector<GeoPoint> wiggle;
    for (int i = 0; i <= 1000; ++i)
        wiggle.push_back({float(i * 0.01), float(std::sin(i * 0.05) * 0.3)});
    for (const double tol : WorldData::kTolerance) {
        const std::vector<GeoPoint> s = simplify(wiggle, tol);
        if (tol == 0) {
            EXPECT_EQ(s.size(), wiggle.size());
            continue;
        }
        EXPECT_LT(s.size(), wiggle.size());
        EXPECT_EQ(s.front().lon, wiggle.front().lon);
        EXPECT_EQ(s.back().lon, wiggle.back().lon);
        // Every point left out lies within the tolerance of the piece of line that replaced it.
        std::size_t k = 0;
        for (const GeoPoint& p : wiggle) {
            while (k + 1 < s.size() && s[k + 1].lon < p.lon) ++k;
            const GeoPoint a = s[k], b = s[std::min(k + 1, s.size() - 1)];
            const double dx = b.lon - a.lon, dy = b.lat - a.lat;
            const double t = std::clamp(((p.lon - a.lon) * dx + (p.lat - a.lat) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            EXPECT_LE(std::hypot(a.lon + t * dx - p.lon, a.lat + t * dy - p.lat), tol + 1e-5);
        }
    }
    EXPECT_EQ(WorldData::levelFor(0.001), 0u);
    EXPECT_EQ(WorldData::levelFor(0.05), 1u);
    EXPECT_EQ(WorldData::levelFor(10), WorldData::kLevels - 1);
}

TEST(WorldDataTest, LoadsMarbleData) {
    const std::string folder = "/usr/share/marble/data/mwdbii";
    if (!std::filesystem::exists(folder + "/PCOAST.PNT")) GTEST_SKIP() << "marble-qt-data is not installed";
    WorldData w;
    EXPECT_TRUE(w.load(folder).empty());
    // Every level holds fewer points than the one below; the coarsest a small fraction of the whole.
    for (std::size_t level = 1; level < WorldData::kLevels; ++level)
        EXPECT_LT(w.pointCount(level), w.pointCount(level - 1));
    EXPECT_GT(w.pointCount(0), 200000u);
    EXPECT_LT(w.pointCount(WorldData::kLevels - 1), w.pointCount(0) / 10);
    // Antarctica reaches the pole once closed.
    bool pole = false;
    for (const GeoLine& l : w.lines(Feature::Land, 0))
        pole = pole || l.minLat == -90;
    EXPECT_TRUE(pole);
    // A missing folder says which files it missed.
    WorldData none;
    EXPECT_EQ(none.load("/nonexistent").size(), 8u);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tarvik::map
