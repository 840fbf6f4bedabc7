// The map model: object lifetime (a deleted data set or pushpin fails on use), the route's legs and total,
// the view's limits and change notices.
#include <gtest/gtest.h>

#include <cmath>

#include "map/geomap.h"

namespace tarvik::map {
namespace {

TEST(GeoMapTest, DeletedObjectsFailOnUse) {
    GeoMap m;
    const DataSetId a = m.addDataSet("My Location"), b = m.addDataSet("Other");
    const PushpinId inA = m.addPushpin({35.7, -83.5}, "Vehicle"), free = m.addPushpin({36, -84}, "Free");
    m.moveToDataSet(inA, a);
    EXPECT_EQ(m.dataSetName(a), "My Location");
    EXPECT_EQ(m.dataSetAt(2), b);

    // Deleting the data set takes its pushpins with it; other objects keep answering.
    m.deleteDataSet(a);
    EXPECT_THROW(m.dataSetName(a), MapError);
    EXPECT_THROW(m.setDataSetSymbol(a, 67), MapError);
    EXPECT_THROW(m.pushpinName(inA), MapError);
    EXPECT_THROW(m.setPushpinLocation(inA, {1, 1}), MapError);
    EXPECT_THROW(m.moveToDataSet(free, a), MapError);
    EXPECT_EQ(m.dataSetName(b), "Other");
    EXPECT_EQ(m.pushpinName(free), "Free");
    EXPECT_EQ(m.dataSetCount(), 1u);
    EXPECT_THROW(m.dataSetAt(2), MapError);

    m.selectPushpin(free);
    m.deletePushpin(free);
    EXPECT_THROW(m.pushpinName(free), MapError);
    EXPECT_THROW(m.deletePushpin(free), MapError);
    EXPECT_FALSE(m.selection().has_value());
    // A new object never reuses a deleted one's handle.
    const DataSetId again = m.addDataSet("My Location");
    EXPECT_NE(again, a);
    EXPECT_THROW(m.dataSetName(a), MapError);
}

TEST(GeoMapTest, RouteLegsAndTotal) {
    GeoMap m;
    EXPECT_THROW(m.calculateRoute(), MapError);  // no start, no destination
    m.addWaypoint({35.714, -83.5126, 10}, "Start");
    EXPECT_THROW(m.calculateRoute(), MapError);
    m.addWaypoint({36.1627, -86.7816, 10}, "Nashville");
    m.addWaypoint({34.0522, -118.2437, 10}, "Destination");
    m.calculateRoute();
    ASSERT_EQ(m.legs().size(), 2u);
    // GeodSolve on the 6371 km sphere (see geo_test.cpp): 298488.084567 m and 2859095.956020 m.
    EXPECT_NEAR(m.legs()[0].distance, 298.488084567, 1e-6);
    EXPECT_NEAR(m.legs()[1].distance, 2859.095956020, 1e-6);
    EXPECT_NEAR(m.routeDistance(), 298.488084567 + 2859.095956020, 1e-6);
    EXPECT_NEAR(m.legs()[0].bearing, 360 - 79.42127289705, 1e-7);
    // In miles the legs are given again in miles.
    m.setUnits(Units::Miles);
    EXPECT_NEAR(m.routeDistance(), (298.488084567 + 2859.095956020) / kKmPerMile, 1e-6);
    // Moving the start takes the calculation back until the route is calculated again.
    m.setWaypointLocation(1, {35.9, -83.9, 10});
    EXPECT_FALSE(m.routeCalculated());
    EXPECT_TRUE(m.legs().empty());
    EXPECT_THROW(m.setWaypointLocation(4, {0, 0}), MapError);
    m.calculateRoute();
    EXPECT_TRUE(m.routeCalculated());
    m.clearRoute();
    EXPECT_EQ(m.waypointCount(), 0u);
    EXPECT_FALSE(m.routeCalculated());
}

TEST(GeoMapTest, ViewLimitsAndChangeNotices) {
    GeoMap m;
    std::vector<GeoMap::Change> changes;
    m.onChange = [&](GeoMap::Change c) { changes.push_back(c); };
    m.setAltitudeKm(100);
    m.zoomIn();
    EXPECT_EQ(m.altitudeKm(), 50);
    m.zoomOut();
    m.zoomOut();
    EXPECT_EQ(m.altitudeKm(), 200);
    m.setAltitudeKm(1e9);
    EXPECT_EQ(m.altitudeKm(), GeoMap::kMaxAltitudeKm);
    m.zoomOut();  // already as far out as it goes: no change
    m.setAltitudeKm(0.01);
    EXPECT_EQ(m.altitudeKm(), GeoMap::kMinAltitudeKm);
    EXPECT_THROW(m.setAltitudeKm(-1), MapError);
    EXPECT_THROW(m.setCentre({91, 0}), MapError);
    EXPECT_THROW(m.addPushpin({0, std::nan("")}, "x"), MapError);
    EXPECT_THROW(m.addDataSet(std::string(300, 'x')), MapError);
    const std::size_t views = changes.size();
    EXPECT_EQ(views, 6u);
    for (const GeoMap::Change c : changes)
        EXPECT_EQ(c, GeoMap::Change::View);

    // The objects: a write of the same value is no change.
    const PushpinId p = m.addPushpin({1, 2}, "P");
    m.setPushpinLocation(p, {1, 2});
    m.setPushpinSymbol(p, 0);
    EXPECT_EQ(changes.size(), views + 1);
    m.setPushpinSymbol(p, 130);
    EXPECT_EQ(changes.back(), GeoMap::Change::Objects);
    EXPECT_EQ(changes.size(), views + 2);

    // Go to: the centre, and the altitude when the place has one.
    m.goTo({35, -83, 0});
    EXPECT_EQ(m.centre().latitude, 35);
    EXPECT_EQ(m.altitudeKm(), GeoMap::kMinAltitudeKm);
    m.goTo({35, -83, 50});
    EXPECT_EQ(m.altitude(), 50);
}

}  // namespace
}  // namespace tarvik::map
