// The map's sums: distances and bearings against independent values, the projection's round trips, the
// position finder over a grid, and the arc cosine's cases.
#include <gtest/gtest.h>

#include <cmath>

#include "map/geo.h"
#include "map/geomap.h"

namespace tarvik::map {
namespace {

// Check values computed independently with GeographicLib's GeodSolve on a sphere of radius 6,371,000 m
// (Debian package geographiclib-tools; not needed to run the test):
//   echo "lat1 lon1 lat2 lon2" | GeodSolve -i -e 6371000 0 -p 6
// gives azi1 azi2 s12 (degrees, degrees, metres).
struct Pair {
    Location a, b;
    double azi1;    // degrees
    double metres;  // s12
};
const Pair kPairs[] = {
    {{35.714, -83.5126}, {35.72, -83.50}, 59.60443383684, 1318.747174},
    {{51.4778, -0.0014}, {40.7128, -74.0060}, -71.56865279572, 5579564.480367},
    {{60.1699, 24.9384}, {59.3293, 18.0686}, -100.66801327752, 395819.559128},
    {{-33.8688, 151.2093}, {-36.8485, 174.7633}, 105.57565358519, 2155898.325978},
    {{64.8378, -147.7164}, {64.7333, 177.5}, -74.56990571191, 1626963.231679},  // across the date line
    {{0, 0}, {0, 179.5}, 90.0, 19959489.332698},
    {{35.714, -83.5126}, {36.1627, -86.7816}, -79.42127289705, 298488.084567},
    {{-54.8, -68.3}, {78.22, 15.65}, 19.23398983202, 15784723.806432},
};

TEST(GeoTest, DistancesAndBearingsMatchGeodSolveOnTheSphere) {
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(testing::Message() << p.a.latitude << "," << p.a.longitude << " to " << p.b.latitude << ","
                                        << p.b.longitude);
        EXPECT_NEAR(surfaceDistance(p.a, p.b, Units::Kilometres) * 1000, p.metres, 1e-3);
        EXPECT_NEAR(surfaceDistance(p.a, p.b, Units::Miles) * kKmPerMile * 1000, p.metres, 1e-3);
        const double azi = p.azi1 < 0 ? p.azi1 + 360 : p.azi1;
        EXPECT_NEAR(initialBearing(p.a, p.b), azi, 1e-7);
    }
    // Pole to pole: half the circumference, proportional to the central angle.
    EXPECT_NEAR(surfaceDistance({90, 0}, {-90, 0}, Units::Kilometres) * 1000, 20015086.796021, 1e-3);
}

TEST(GeoTest, InterpolationStaysOnTheGreatCircle) {
    const Location a{51.4778, -0.0014}, b{40.7128, -74.0060};
    const double whole = surfaceDistance(a, b, Units::Kilometres);
    for (const double t : {0.0, 0.1, 0.5, 0.9, 1.0}) {
        const Location m = interpolate(a, b, t);
        EXPECT_NEAR(surfaceDistance(a, m, Units::Kilometres), t * whole, 1e-6);
        EXPECT_NEAR(surfaceDistance(m, b, Units::Kilometres), (1 - t) * whole, 1e-6);
    }
}

TEST(GeoTest, ProjectionRoundTripsOverTheView) {
    struct View {
        double lat, lon, altitudeKm;
    };
    const View views[] = {{35.714, -83.5126, 10}, {0, 179.9, 3000}, {-70, -20, 20000}, {89, 0, 500}};
    for (const View& v : views) {
        GeoMap m;
        m.setSize(800, 600);
        m.setCentre({v.lat, v.lon});
        m.setAltitudeKm(v.altitudeKm);
        SCOPED_TRACE(testing::Message() << v.lat << "," << v.lon << " at " << v.altitudeKm);
        int checked = 0;
        for (int x = 0; x <= 800; x += 50)
            for (int y = 0; y <= 600; y += 50) {
                // Beyond half a turn from the centre the world repeats: a point there is the same place as
                // one a turn nearer.
                if (std::fabs(x - 400) >= 180 * m.pixelsPerDegreeX()) continue;
                const std::optional<Location> l = m.pointToLocation(x, y);
                if (!l) continue;  // off the world
                ++checked;
                EXPECT_NEAR(m.locationToX(*l), x, 1e-6);
                EXPECT_NEAR(m.locationToY(*l), y, 1e-6);
                EXPECT_GE(l->longitude, -180);
                EXPECT_LT(l->longitude, 180);
            }
        EXPECT_GT(checked, 100);
    }
    // The centre is the middle of the window; the altitude is the view's height on the ground.
    GeoMap m;
    m.setSize(400, 300);
    m.setCentre({10, 20});
    m.setAltitudeKm(111.19492664455873);  // one degree of latitude
    EXPECT_DOUBLE_EQ(m.locationToX({10, 20}), 200);
    EXPECT_DOUBLE_EQ(m.locationToY({10, 20}), 150);
    EXPECT_NEAR(m.locationToY({10.5, 20}), 0, 1e-9);
    EXPECT_FALSE(m.pointToLocation(0, -1e9).has_value());
}

TEST(GeoTest, PositionFinderRecoversLatitudeAndLongitudeOverAGrid) {
    GeoMap m;
    PositionFinder finder;
    const auto distance = [&](const Location& a, const Location& b) { return m.distance(a, b); };
    for (int lat = -80; lat <= 80; lat += 10)
        for (int lon = -170; lon <= 170; lon += 10) {
            const PositionFinder::LatLon r = finder.find({double(lat), double(lon)}, distance);
            EXPECT_NEAR(r.latitude, lat, 1e-9) << lat << "," << lon;
            EXPECT_NEAR(r.longitude, lon, 1e-5) << lat << "," << lon;
        }
    EXPECT_TRUE(finder.prepared());
    // On longitude 0 the cosine is 1: longitude 0. At -120 the point lies within a quarter circumference
    // of (0, -90): west. At 180 the cosine is -1: 180 without the hemisphere test.
    EXPECT_EQ(finder.find({45, 0}, distance).longitude, 0);
    EXPECT_NEAR(finder.find({45, -120}, distance).longitude, -120, 1e-6);
    EXPECT_EQ(finder.find({0, 180}, distance).longitude, 180);
    // The same in miles.
    m.setUnits(Units::Miles);
    PositionFinder miles;
    const PositionFinder::LatLon r = miles.find({-33.8688, 151.2093}, distance);
    EXPECT_NEAR(r.latitude, -33.8688, 1e-9);
    EXPECT_NEAR(r.longitude, 151.2093, 1e-6);
}

TEST(GeoTest, ArcCosCases) {
    EXPECT_EQ(arcCos(1), 0);
    EXPECT_DOUBLE_EQ(arcCos(0), kPi / 2);
    EXPECT_EQ(arcCos(1.0000001), 0);  // outside the domain: the form fails, 0
    EXPECT_EQ(arcCos(-1), 0);         // division by zero: 0
    EXPECT_EQ(arcCos(-1.5), 0);
    EXPECT_NEAR(arcCos(0.5), kPi / 3, 1e-15);
    EXPECT_NEAR(arcCos(-0.5), 2 * kPi / 3, 1e-15);
    EXPECT_NEAR(arcCos(0.9999), std::acos(0.9999), 1e-12);
}

TEST(GeoTest, WrapLongitude) {
    EXPECT_EQ(wrapLongitude(180), -180);
    EXPECT_EQ(wrapLongitude(-180), -180);
    EXPECT_EQ(wrapLongitude(190), -170);
    EXPECT_EQ(wrapLongitude(-540), -180);
    EXPECT_EQ(wrapLongitude(359.5), -0.5);
}

}  // namespace
}  // namespace tarvik::map
