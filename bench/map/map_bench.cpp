// One full repaint of the moving map (background and objects, as after a change of view) into a
// 1024 x 768 picture at three altitudes: a city (10 km), a region (1000 km) and the whole world, with the
// vehicle's pushpin and a route. The world data is read once, before the timing.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "map/geomap.h"
#include "map/worlddata.h"
#include "ui/map/mapcontrol.h"
#include "ui/map/mappainter.h"

namespace {

using namespace tarvik;

const map::WorldData& world() {
    static const map::WorldData w = [] {
        map::WorldData d;
        d.load(ui::MapControl::kDefaultDataFolder);
        return d;
    }();
    return w;
}

void repaint(benchmark::State& state, double altitudeKm, map::Location centre) {
    map::GeoMap m;
    m.setSize(1024, 768);
    m.setCentre(centre);
    m.setAltitudeKm(altitudeKm);
    const map::PushpinId pin = m.addPushpin({35.714, -83.5126}, "My Location");
    m.setPushpinSymbol(pin, 130);
    m.setPushpinBalloonState(pin, 1);
    m.addWaypoint({35.714, -83.5126, 10}, "Start");
    m.addWaypoint({36.1627, -86.7816, 10}, "Destination");
    m.calculateRoute();
    QImage image(1024, 768, QImage::Format_ARGB32_Premultiplied);
    const map::WorldData& w = world();
    auto paint = [&] {
        QPainter p(&image);
        ui::MapPainter::paintBackground(p, m, &w);
        ui::MapPainter::paintObjects(p, m);
    };
    paint();  // the glyphs of this view's texts are made once, outside the timing
    for (auto _ : state) {
        QPainter p(&image);
        ui::MapPainter::paintBackground(p, m, &w);
        ui::MapPainter::paintObjects(p, m);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["level"] = double(map::WorldData::levelFor(1.0 / m.pixelsPerDegreeY()));
}

void BM_MapRepaintCity(benchmark::State& s) {
    repaint(s, 10, {35.714, -83.5126});
}
void BM_MapRepaintRegion(benchmark::State& s) {
    repaint(s, 1000, {36, -85});
}
void BM_MapRepaintWorld(benchmark::State& s) {
    repaint(s, map::GeoMap::kMaxAltitudeKm, {20, 0});
}
BENCHMARK(BM_MapRepaintCity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapRepaintRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapRepaintWorld)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts for the labels
    {
        // The font database is loaded by the first text drawn: once, before any timing.
        QImage warm(64, 64, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&warm);
        p.drawText(QPointF(2, 30), QStringLiteral("My Location 0.5 km N"));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
