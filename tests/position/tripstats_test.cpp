// Distances between positions and the trip statistics carried by the start and stop reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "position/tripstats.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

struct DistanceRow {
    double lat1, lon1, lat2, lon2;
    double geodesic;  // metres, from GeodSolve (below)
    std::int32_t expected;
};

// Check values computed independently with GeographicLib's GeodSolve on a sphere of radius 6,371,000 m
// (Debian package geographiclib-tools; not needed to run the test):
//   echo "lat1 lon1 lat2 lon2" | GeodSolve -i -e 6371000 0 -p 6     (the third output column)
// The expected value is the geodesic rounded half up and capped at 65535. No row lies within 0.05 m of a
// half: the ten-digit pi of the formula moves a distance across the antimeridian by a few millimetres.
const DistanceRow kDistances[] = {
    {0, 0, 0.001, 0, 111.194927, 111},
    {48.858, 2.2945, 48.8606, 2.3376, 3166.262884, 3166},
    {52.52, 13.405, 52.53, 13.415, 1301.583547, 1302},
    {-33.8688, 151.2093, -33.87, 151.21, 148.261381, 148},
    {40.7128, -74.006, 40.7306, -73.9352, 6286.267238, 6286},
    {60.1, 24.9, 60.1, 24.9002, 11.085862, 11},
    // Across the antimeridian, both ways.
    {10, 179.9994, 10, -179.9993, 142.357314, 142},
    {-45.5, -179.99, -45.487, 179.9951, 1854.299599, 1854},
    // Over the north pole, from the pole itself, and near the south pole across it.
    {89.9999, 45, 89.9999, -135, 22.238985, 22},
    {90, 0, 89.99, 100, 1111.949266, 1112},
    {-89.995, 10, -89.996, -170, 1000.754340, 1001},
    // The cap: just below it, just above it, far away and exactly opposite.
    {0, 0, 0.5893, 0, 65527.170272, 65527},
    {0, 0, 0.5894, 0, 65538.289764, 65535},
    {0, 0, 1, 0, 111194.926645, 65535},
    {10, 20, -10, -160, 20015086.796021, 65535},
};

TEST(CalcDist, MatchesTheGeodesicOnTheSphere) {
    test::RecordingLog log;
    for (const DistanceRow& r : kDistances) {
        SCOPED_TRACE(::testing::Message() << r.lat1 << "," << r.lon1 << " -> " << r.lat2 << "," << r.lon2);
        EXPECT_EQ(calcDist(r.lat1, r.lon1, r.lat2, r.lon2, log), r.expected);
        EXPECT_EQ(calcDist(r.lat2, r.lon2, r.lat1, r.lon1, log), r.expected);  // symmetric
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST(CalcDist, APointWithItselfIsZero) {
    test::RecordingLog log;
    EXPECT_EQ(calcDist(47.1, 8.5, 47.1, 8.5, log), 0);
    EXPECT_EQ(calcDist(0, 0, 0, 0, log), 0);
    EXPECT_EQ(calcDist(-90, 0, -90, 0, log), 0);
}

TEST(CalcDist, HalfMetresRoundUp) {
    // Latitudes (from longitude 0 on the equator) for which the formula computes exactly 10.5 m and
    // 11.5 m; found by stepping through neighbouring doubles. Halves to even would give 10 and 12.
    test::RecordingLog log;
    EXPECT_EQ(calcDist(0, 0, 0x1.8c101e4544a79p-14, 0, log), 11);
    EXPECT_EQ(calcDist(0, 0, 0x1.b1c882ad6392dp-14, 0, log), 12);
    EXPECT_EQ(roundHalfUp(10.5), 11);
    EXPECT_EQ(roundHalfUp(11.5), 12);
    EXPECT_EQ(roundHalfUp(10.4999), 10);
}

TEST(CalcDist, ANonFiniteCoordinateGivesZeroWithALogLine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    test::RecordingLog log;
    EXPECT_EQ(calcDist(nan, 0, 1, 1, log), 0);
    EXPECT_EQ(calcDist(0, 0, 0, inf, log), 0);
    EXPECT_EQ(calcDist(0, -inf, 0, 0, log), 0);
    ASSERT_EQ(log.lines.size(), 3u);
    for (const std::string& line : log.lines)
        EXPECT_EQ(line, "<ERROR> calcDist (Invalid position)");
}

TEST(TripStats, EncodingOfTheReports) {
    struct Row {
        TripStats stats;
        Bytes expected;
    };
    const Row rows[] = {
        // 10 km, 600 s moving, 60 knots at most.
        {{.movingSeconds = 600, .totalSeconds = 900, .maxSpeed = 60, .overspeedSeconds = 0, .distance = 100},
         {1, 4, 0, 0, 0, 62, 4, 4, 0, 0, 2, 88, 9, 4, 0, 0, 0, 0, 10, 1, 69}},
        // 140 knots is 161 mph (with 1.609); 221 knots is 254, 222 knots would be 256: 255.
        {{.maxSpeed = 140}, {1, 4, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0, 9, 4, 0, 0, 0, 0, 10, 1, 161}},
        {{.maxSpeed = 221}, {1, 4, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0, 9, 4, 0, 0, 0, 0, 10, 1, 254}},
        {{.maxSpeed = 222}, {1, 4, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0, 9, 4, 0, 0, 0, 0, 10, 1, 255}},
        {{.maxSpeed = 1000}, {1, 4, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0, 9, 4, 0, 0, 0, 0, 10, 1, 255}},
        // Big-endian values; 2 x 1.609344 = 3.218688 units is 2 tenths of a mile (1 would round to 1).
        {{.movingSeconds = 0x01020304, .overspeedSeconds = 70000, .distance = 3},
         {1, 4, 0, 0, 0, 2, 4, 4, 1, 2, 3, 4, 9, 4, 0, 1, 0x11, 0x70, 10, 1, 0}},
        // The distance with the exact mile: 1,609,344 units are 1,000,000 tenths of a mile.
        {{.distance = 1609344}, {1, 4, 0, 0x0F, 0x42, 0x40, 4, 4, 0, 0, 0, 0, 9, 4, 0, 0, 0, 0, 10, 1, 0}},
        // A negative count goes out in two's complement.
        {{.movingSeconds = -2}, {1, 4, 0, 0, 0, 0, 4, 4, 0xFF, 0xFF, 0xFF, 0xFE, 9, 4, 0, 0, 0, 0, 10, 1, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "distance " << r.stats.distance << " max " << r.stats.maxSpeed);
        EXPECT_EQ(encodeTripStats(r.stats), r.expected);
    }
}

TEST(TripStats, HalvesOfTheEncodingRoundToEven) {
    // 62,865 units of 100 m are exactly 39,062.5 tenths of a mile in double arithmetic (5 x 12,573, and
    // 12,573 / 1.609344 = 7812.5 in exact arithmetic): the even neighbour 39,062 = 0x9896 is sent.
    // 37,719 units are 23,437.5, which goes up to the even 23,438 = 0x5B8E.
    const Bytes a = encodeTripStats({.distance = 62865});
    EXPECT_EQ(Bytes(a.begin() + 2, a.begin() + 6), (Bytes{0, 0, 0x98, 0x96}));
    const Bytes b = encodeTripStats({.distance = 37719});
    EXPECT_EQ(Bytes(b.begin() + 2, b.begin() + 6), (Bytes{0, 0, 0x5B, 0x8E}));
}

TEST(TripStats, SnapshotLeavesTheLiveRecordZeroAndAddingBackRestoresIt) {
    TripStats live{
        .movingSeconds = 5, .totalSeconds = 9, .maxSpeed = 40, .overspeedSeconds = 2, .distance = 7};
    const TripStats before = live;
    TripStats snap;
    snapTripStats(live, snap);
    EXPECT_EQ(snap, before);
    EXPECT_EQ(live, TripStats{});

    live = {.movingSeconds = 1, .totalSeconds = 3, .maxSpeed = 55, .overspeedSeconds = 1, .distance = 2};
    addTripStats(live, snap);
    EXPECT_EQ(
        live,
        (TripStats{
            .movingSeconds = 6, .totalSeconds = 12, .maxSpeed = 55, .overspeedSeconds = 3, .distance = 9}));
    live.maxSpeed = 10;
    addTripStats(live, snap);
    EXPECT_EQ(live.maxSpeed, 40);  // the larger of the two
}

TEST(TripStats, ASumBeyond32BitsLeavesThatFieldAndAddsTheOthers) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    TripStats live{
        .movingSeconds = big, .totalSeconds = 1, .maxSpeed = 0, .overspeedSeconds = 1, .distance = big};
    addTripStats(
        live, {.movingSeconds = 1, .totalSeconds = 1, .maxSpeed = 3, .overspeedSeconds = 1, .distance = 1});
    EXPECT_EQ(
        live,
        (TripStats{
            .movingSeconds = big, .totalSeconds = 2, .maxSpeed = 3, .overspeedSeconds = 2, .distance = big}));
}

}  // namespace
}  // namespace tarvik
