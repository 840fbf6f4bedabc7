// The map's background as drawn: land and sea where they are, at the levels of detail of a city, a region
// and the world (the outlines are cut to the view and far runs of coast shortened, which must not move
// any coast inside it).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "map/worlddata.h"
#include "ui/map/mapcontrol.h"
#include "ui/map/mappainter.h"

namespace tarvik::ui {
namespace {

struct Probe {
    double lat, lon;
    bool land;
};

TEST(MapPainterTest, LandAndSeaWhereTheyAre) {
    map::WorldData world;
    if (!world.load(MapControl::kDefaultDataFolder).empty()) GTEST_SKIP() << "marble-qt-data is not installed";
    struct View {
        double lat, lon, km;
        std::vector<Probe> probes;
    };
    const View views[] = {
        // The Channel and the southern North Sea between England and the continent.
        {51.51, -0.118, 640,
         {{52.53, 3.07, false}, {50.23, -1.07, false}, {51.23, 1.87, false}, {49.53, 2.53, true},
          {52.07, -1.53, true}, {50.87, 4.53, true}}},
        // A city on the coast: Helsinki's harbour and its land.
        {60.17, 24.94, 40, {{60.107, 24.953, false}, {60.247, 24.903, true}}},
        // The world: oceans and continents.
        {20, 0, map::GeoMap::kMaxAltitudeKm,
         {{3, -27, false}, {3, 23, true}, {-13, -53, true}, {41, -97, true}, {-37, -97, false}, {-57, 80, false}}},
    };
    for (const View& v : views) {
        map::GeoMap m;
        m.setSize(640, 560);
        m.setCentre({v.lat, v.lon});
        m.setAltitudeKm(v.km);
        QImage img(640, 560, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        MapPainter::paintBackground(p, m, &world);
        p.end();
        for (const Probe& probe : v.probes) {
            const QPoint at(int(m.locationToX({probe.lat, probe.lon})), int(m.locationToY({probe.lat, probe.lon})));
            ASSERT_TRUE(img.rect().contains(at));
            // Land or sea, whichever colour the pixel is nearer (a graticule line may lie over it).
            const QColor c = img.pixelColor(at);
            auto distance = [&](const QColor& d) {
                return std::abs(c.red() - d.red()) + std::abs(c.green() - d.green()) + std::abs(c.blue() - d.blue());
            };
            const bool land = distance(MapPainter::landColour(0)) < distance(MapPainter::seaColour(0));
            EXPECT_EQ(land, probe.land) << v.km << " km: " << probe.lat << "," << probe.lon << " "
                                           << c.name().toStdString();
        }
    }
}

}  // namespace
}  // namespace tarvik::ui
