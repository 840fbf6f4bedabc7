// The moving map in the real main window on the offscreen platform: the map file, the vehicle's pushpin
// and its symbol, follow mode, "Map Not Ready!", what is repainted, the corner zones, the route menu and
// the view commands.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "mainwindow/form1_fixture.h"
#include "map/mapfile.h"
#include "map/worlddata.h"
#include "ui/map/mapcontrol.h"
#include "ui/map/mappainter.h"

namespace tarvik {
namespace {

using map::GeoMap;
using map::Location;

// The background is read once for the whole test program.
std::shared_ptr<const map::WorldData> world() {
    static const auto w = [] {
        auto d = std::make_shared<map::WorldData>();
        d->load(ui::MapControl::kDefaultDataFolder);
        return d;
    }();
    return w;
}

// Counts the paint events of a widget and its children.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
    void watch(QWidget* w) {
        w->installEventFilter(this);
        for (QWidget* c : w->findChildren<QWidget*>())
            c->installEventFilter(this);
    }
};

struct MapWindowTest : test::Form1Fixture {
    std::int32_t activeModem = 0, queuedItems = 0, rmcAge = 255, ggaAge = 255;
    LinkRecord satLink, iridiumLink, gsLink, internetLink, rfLink;
    PppFlags ppp;
    GpsFix fix;
    StatusSources sources{activeModem, queuedItems, satLink, iridiumLink, gsLink, internetLink, rfLink,
                          ppp,         fix,         rmcAge,  ggaAge,      {},     {},           {}};

    void SetUp() override {
        Form1Fixture::SetUp();
        settings.useMapPoint = true;
        settings.unitsKM = true;
        settings.appFolder = dir.path().toStdString() + "/";
    }
    Form1& start() {
        form = std::make_unique<Form1>(
            Form1Services{log, beeper, clock, settings, io, dialogs, link, {}, &sources});
        form->worldData = world();
        form->Form1_Load();
        form->resize(1000, 700);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->initMap();
        QCoreApplication::processEvents();
        return *form;
    }
    GeoMap& m() { return *form->Map->activeMap(); }
    void at(double lat, double lon, std::int16_t sector = 0, bool valid = true) {
        fix.latitude = lat;
        fix.longitude = lon;
        fix.sector = sector;
        fix.valid = valid;
    }
    bool logged(const std::string& line) const {
        return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
    }
    int count(const std::string& line) const { return int(std::count(log.lines.begin(), log.lines.end(), line)); }
    std::string path() const { return settings.appFolder + "Tarvik.ptm"; }
};

TEST_F(MapWindowTest, ANewMapIsMadeSavedAndShown) {
    start();
    ASSERT_TRUE(form->Map);
    EXPECT_TRUE(form->mapLoaded);
    EXPECT_TRUE(logged("Creating new map (" + path() + ")"));
    EXPECT_TRUE(logged("Creating dataset (My Location)"));
    EXPECT_TRUE(logged("Map loaded"));
    EXPECT_TRUE(std::filesystem::exists(path()));
    EXPECT_EQ(form->Map->mapPath(), path());
    EXPECT_TRUE(form->mnuMap->menuAction()->isVisible());
    for (int i = 2; i <= 6; ++i)
        EXPECT_TRUE(form->toolbarButton(i)->isVisible()) << i;
    EXPECT_TRUE(form->Map->toolbarVisible("Navigation"));
    EXPECT_FALSE(form->Map->toolbarVisible("Standard"));
    EXPECT_EQ(form->Map->units(), 1);
    EXPECT_EQ(m().graticuleDensity(), 3);  // a new map's
    EXPECT_EQ(m().paneState, 3);
    // The map lies right of the column, as the layout places it.
    EXPECT_TRUE(form->Map->isVisible());
    EXPECT_EQ(form->Map->geometry().right() + 1, form->clientArea()->width() - 1);
    EXPECT_GT(form->Map->width(), 300);
}

TEST_F(MapWindowTest, TheMapFileIsOpenedAgainAndSavedAtUnload) {
    settings.unitsKM = false;
    start();
    m().setCentre({35.7, -83.5});
    m().addWaypoint({35.7, -83.5}, "Start");
    form->closeMap();
    EXPECT_TRUE(logged("Closing map..."));
    EXPECT_TRUE(logged("Map closed"));
    EXPECT_FALSE(form->mapLoaded);
    const GeoMap saved = map::loadMapFile(path());
    EXPECT_EQ(saved.centre().latitude, 35.7);
    EXPECT_EQ(saved.waypointCount(), 0u);  // the route was cleared before the save
    EXPECT_EQ(saved.units(), map::Units::Miles);

    log.lines.clear();
    form.reset();
    start();
    EXPECT_TRUE(logged("Loading map (" + path() + ")..."));
    EXPECT_FALSE(logged("Creating new map (" + path() + ")"));
    EXPECT_EQ(m().centre().latitude, 35.7);
    EXPECT_EQ(m().dataSetCount(), 1u);  // the old "My Location" data set replaced, not added to
}

TEST_F(MapWindowTest, InitMapAgainWithTheMapOpenSetsItUpAgain) {
    start();
    at(35.7, -83.5);
    form->updateMap();
    m().setLayerVisible(0, false);
    form->Map->setToolbarVisible("Standard", true);
    log.lines.clear();
    form->initMap();
    EXPECT_FALSE(logged("Loading map (" + path() + ")..."));
    EXPECT_FALSE(logged("Creating new map (" + path() + ")"));
    EXPECT_TRUE(logged("Creating dataset (My Location)"));
    EXPECT_TRUE(logged("Map loaded"));
    EXPECT_TRUE(form->mapLoaded);
    EXPECT_FALSE(m().layers()[0].visible);  // the map's own layers are kept as they are
    EXPECT_TRUE(m().layers()[1].visible);
    EXPECT_FALSE(form->Map->toolbarVisible("Standard"));
    EXPECT_EQ(m().dataSetCount(), 1u);
    EXPECT_FALSE(form->vehiclePushpin);  // the next refresh makes a new one
    EXPECT_TRUE(m().pushpins().empty());
    form->updateMap();
    EXPECT_TRUE(form->vehiclePushpin);
}

// The background of the default map, measured in its picture: the four layers shown, the Great Lakes as water
// inside the land and the US-Canada border along the 49th parallel.
TEST_F(MapWindowTest, ANewMapShowsEveryBackgroundLayerTheGreatLakesAndTheBorder) {
    start();
    for (const map::MapLayer& l : m().layers())
        EXPECT_TRUE(l.visible) << l.name;
    const QImage picture = form->Map->grab().toImage();
    ASSERT_EQ(picture.size(), QSize(m().width(), m().height()));
    auto pixel = [&](double lat, double lon, int dy = 0) {
        const Location l{lat, lon};
        return picture.pixelColor(int(m().locationToX(l)), int(m().locationToY(l)) + dy);
    };
    const QColor water = ui::MapPainter::seaColour(m().mapStyle()),
                 land = ui::MapPainter::landColour(m().mapStyle());
    // Superior, Michigan, Huron, Erie and Ontario, and the land between them.
    for (const auto& [lat, lon] :
         {std::pair{47.7, -87.5}, {44.0, -87.0}, {44.8, -82.4}, {42.2, -81.2}, {43.6, -77.8}})
        EXPECT_EQ(pixel(lat, lon), water) << "lake at " << lat << ", " << lon;
    for (const auto& [lat, lon] : {std::pair{38.6, -98.3}, {45.5, -84.8}, {43.0, -84.5}, {40.2, -89.3}})
        EXPECT_EQ(pixel(lat, lon), land) << "land at " << lat << ", " << lon;
    // The border, from the Pacific side to the Lake of the Woods, in the border's colour within two pixels of
    // the parallel (off the graticule's meridians).
    int found = 0, looked = 0;
    for (double lon = -122.5; lon <= -96; lon += 1.5) {
        ++looked;
        for (int dy = -2; dy <= 2; ++dy)
            if (pixel(49.0, lon, dy) == ui::MapPainter::borderColour(m().mapStyle())) {
                ++found;
                break;
            }
    }
    EXPECT_GE(found, looked * 9 / 10) << found << " of " << looked;
}

// The itinerary box is readable wherever the map is: inside the map, below the north mark and the map's
// navigation bar, and as wide as its longest line, on a wide map and on narrow ones.
TEST_F(MapWindowTest, TheItineraryKeepsClearOfTheNorthMarkAndTheNavigationBar) {
    start();
    at(35.7, -83.5);
    form->updateMap();
    form->clickedLat = 46.0;
    form->clickedLon = -100.0;
    form->mnuMapClickRoute_Click();
    ASSERT_TRUE(m().routeCalculated());
    ASSERT_TRUE(m().itineraryVisible);
    for (const double column : {4440.0, 8190.0, 10440.0}) {  // maps about 700, 450 and 300 pixels wide
        SCOPED_TRACE(column);
        form->barPosX2 = column;
        form->doSize(true);
        QApplication::processEvents();
        const QFontMetrics fm = form->Map->fontMetrics();
        const QRectF box = ui::MapPainter::itineraryRect(m(), fm, form->Map->barsBottom());
        EXPECT_TRUE(QRectF(0, 0, m().width(), m().height()).contains(box));
        EXPECT_FALSE(box.intersects(ui::MapPainter::northMarkRect(m())));
        for (const QToolBar* bar : form->Map->findChildren<QToolBar*>())
            if (bar->isVisible())
                EXPECT_FALSE(box.intersects(QRectF(bar->geometry()))) << bar->objectName().toStdString();
        // The leg's line, whichever of the eight directions it names.
        for (const char* way : {"N", "NE", "E", "SE", "S", "SW", "W", "NW"}) {
            const QString line = QStringLiteral("1. Start to Destination: %1 km %2")
                                     .arg(m().legs().at(0).distance, 0, 'f', 1)
                                     .arg(QLatin1String(way));
            if (m().width() > 400) EXPECT_LE(fm.horizontalAdvance(line) + 12, box.width()) << way;
        }
    }
}

TEST_F(MapWindowTest, TheLayersAreTheOnesTheMapFileShows) {
    GeoMap saved = GeoMap::fromTemplate(map::MapTemplate::NorthAmerica);
    saved.setLayerVisible(0, false);  // Rivers
    saved.setLayerVisible(2, false);  // Borders
    map::saveMapFile(saved, path());
    start();
    EXPECT_TRUE(logged("Loading map (" + path() + ")..."));
    std::vector<std::pair<std::string, bool>> shown;
    for (const map::MapLayer& l : m().layers())
        shown.emplace_back(l.name, l.visible);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{
                         {"Rivers", false}, {"Glaciers", true}, {"Borders", false}, {"Lakes", true}}));
}

// The background read by the control itself from a folder where it is missing, or there in part: one line
// in the event log once the map has been painted, however often it is painted again.
TEST_F(MapWindowTest, ABackgroundThatCannotBeReadWholeIsLoggedOnce) {
    const QString data = dir.filePath("mwdbii");
    ASSERT_TRUE(QDir().mkpath(data));
    for (const bool inPart : {false, true}) {
        SCOPED_TRACE(inPart);
        if (inPart) {
            ASSERT_TRUE(QFile::copy(QStringLiteral("%1/PLAKE.PNT").arg(ui::MapControl::kDefaultDataFolder),
                                    data + "/PLAKE.PNT"));
            QFile bad(data + "/PCOAST.PNT");
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
            bad.write("12345");  // not a whole number of records
        }
        form = std::make_unique<Form1>(
            Form1Services{log, beeper, clock, settings, io, dialogs, link, {}, &sources});
        form->Form1_Load();
        form->resize(1000, 700);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->Map = new ui::MapControl(form->clientArea(), nullptr, data.toStdString());
        log.lines.clear();
        form->initMap();
        ASSERT_TRUE(form->mapLoaded);
        const std::string folder = data.toStdString();
        const std::string line =
            inPart ? "<WARNING> Map background loaded in part (" + folder +
                         ": PCOAST.PNT (length is not a whole number of records), PISLAND.PNT (not found), "
                         "PLAKEISLAND.PNT (not found), PGLACIER.PNT (not found), RIVER.PNT (not found), "
                         "PDIFFBORDER.PNT (not found), PUSA48.DIFF.PNT (not found))"
                   : "<WARNING> Map background could not be loaded (" + folder +
                         ": PCOAST.PNT (not found), PISLAND.PNT (not found), PLAKE.PNT (not found), "
                         "PLAKEISLAND.PNT (not found), PGLACIER.PNT (not found), RIVER.PNT (not found), "
                         "PDIFFBORDER.PNT (not found), PUSA48.DIFF.PNT (not found))";
        EXPECT_TRUE(QTest::qWaitFor([&] { return count(line) == 1; }, 5000))
            << testing::PrintToString(log.lines);
        m().zoomIn();  // painted again
        QTest::qWait(100);
        EXPECT_EQ(count(line), 1);
        form.reset();
    }
}

TEST_F(MapWindowTest, AControlThatFailsItsSetUpEndsInitMapWithoutAMap) {
    start();
    form->Map->setBusy(true);
    log.lines.clear();
    form->initMap();
    EXPECT_TRUE(logged("<ERROR> Could not load map control"));
    EXPECT_FALSE(logged("Map loaded"));
    EXPECT_FALSE(form->mapLoaded);
    EXPECT_FALSE(form->mnuMap->menuAction()->isVisible());
    EXPECT_FALSE(form->toolbarButton(3)->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor does not stay
}

TEST_F(MapWindowTest, AClickedPointIsFoundAfterTheUnitsChange) {
    start();
    m().setCentre({36, -85});
    m().setAltitudeKm(800);
    bool cancel = false;
    form->map_click(2, 0, 100, 100, cancel);  // the first finding keeps the pole-to-pole distance
    form->Map->setUnits(0);                   // miles from now on
    const Location there = *m().pointToLocation(300, 200);
    form->map_click(2, 0, 300, 200, cancel);
    EXPECT_NEAR(form->clickedLat, there.latitude, 1e-6);
    EXPECT_NEAR(form->clickedLon, there.longitude, 1e-6);
    QTRY_VERIFY(!form->Timer3->isActive());
    form->mnuMapClick->hide();
}

TEST_F(MapWindowTest, AMapFileThatCannotBeOpenedIsKeptAside) {
    {
        std::ofstream bad(path());
        bad << "{ not a map";
    }
    start();
    const std::string aside = settings.appFolder + "Tarvik-20260115-120000.ptm";
    EXPECT_TRUE(logged("<WARNING> Map file could not be opened and was kept as (" + aside + ")"));
    std::ifstream kept(aside);
    std::string content((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(content, "{ not a map");
    EXPECT_NO_THROW(map::loadMapFile(path()));  // the new map in its place
    EXPECT_TRUE(form->mapLoaded);
}

TEST_F(MapWindowTest, ThePushpinSymbolFollowsTheHeadingSector) {
    start();
    const int symbols[8] = {120, 128, 123, 130, 121, 131, 122, 129};
    for (std::int16_t sector = 0; sector < 8; ++sector) {
        at(35.714, -83.5126, sector);
        form->updateMap();
        ASSERT_TRUE(form->vehiclePushpin);
        EXPECT_EQ(m().pushpinSymbol(*form->vehiclePushpin), symbols[sector]) << sector;
    }
    at(35.714, -83.5126, 9);
    form->updateMap();
    EXPECT_EQ(m().pushpinSymbol(*form->vehiclePushpin), 254);
    // The fix is no longer valid: the last position stays, without a heading.
    at(35.8, -83.6, 3, false);
    form->updateMap();
    EXPECT_EQ(m().pushpinSymbol(*form->vehiclePushpin), 254);
    EXPECT_EQ(m().pushpinLocation(*form->vehiclePushpin).latitude, 35.8);
    EXPECT_EQ(m().pushpinName(*form->vehiclePushpin), "My Location");
}

// The arrow's blue, give or take the edge's smoothing.
bool arrow(const QColor& c) {
    const QColor a = ui::MapPainter::arrowColour();
    return std::abs(c.red() - a.red()) < 24 && std::abs(c.green() - a.green()) < 24 &&
           std::abs(c.blue() - a.blue()) < 24;
}

TEST_F(MapWindowTest, TheDrawnArrowPointsAlongTheHeading) {
    start();
    for (std::int16_t sector = 0; sector < 8; ++sector) {
        at(35.714, -83.5126, sector);
        form->updateMap();
        m().setCentre({35.714, -83.5126});
        const QImage img = form->Map->grab().toImage();
        const double a = sector * 45 * map::kPi / 180;
        const QPoint c(m().width() / 2, m().height() / 2);
        const QPoint ahead = c + QPoint(int(std::lround(5 * std::sin(a))), int(std::lround(-5 * std::cos(a))));
        const QPoint behind = c - (ahead - c);
        EXPECT_TRUE(arrow(img.pixelColor(ahead))) << sector << " " << img.pixelColor(ahead).name().toStdString();
        EXPECT_FALSE(arrow(img.pixelColor(behind))) << sector << " " << img.pixelColor(behind).name().toStdString();
    }
}

TEST_F(MapWindowTest, NoPushpinAtZeroZero) {
    start();
    at(0, 0);
    form->updateMap();
    EXPECT_FALSE(form->vehiclePushpin);
    EXPECT_TRUE(m().pushpins().empty());
    at(35.7, -83.5);
    form->updateMap();
    ASSERT_TRUE(form->vehiclePushpin);
    EXPECT_EQ(m().pushpins().size(), 1u);
    EXPECT_EQ(m().pushpins()[0].dataSet, form->myLocationDataSet->value);
    at(0, 0);
    form->updateMap();
    EXPECT_FALSE(form->vehiclePushpin);
    EXPECT_TRUE(m().pushpins().empty());
}

TEST_F(MapWindowTest, FollowModeRecentresOnlyBeyondTheMiddleHalf) {
    start();
    // A view of 8 pixels a degree around (0, 0), where the projection's sums are exact in binary.
    m().setCentre({0, 0});
    double km = m().height() / 8.0 * (map::kEarthRadiusKm * map::kPi / 180);
    m().setAltitudeKm(km);
    for (int i = 0; i < 64 && m().pixelsPerDegreeY() != 8; ++i)
        m().setAltitudeKm(km = std::nextafter(km, m().pixelsPerDegreeY() > 8 ? 1e9 : 0));
    ASSERT_EQ(m().pixelsPerDegreeX(), 8);
    const double w = m().width(), quarter = 0.25 * w;
    const double lon = (quarter - w / 2) / 8;  // exactly on the 25 % line
    ASSERT_EQ(m().locationToX({0, lon}), quarter);
    at(0, lon);
    form->Follow();
    EXPECT_TRUE(form->followMode);
    EXPECT_TRUE(form->mnuMapFollow->isChecked());
    EXPECT_TRUE(form->toolbarButton(4)->isChecked());
    EXPECT_EQ(m().centre().longitude, 0);  // on the line: stays
    // One pixel further out: centred on the vehicle.
    at(0, (quarter - 1 - w / 2) / 8);
    form->updateMap();
    EXPECT_EQ(m().centre().longitude, fix.longitude);
    EXPECT_EQ(m().centre().latitude, 0);
    // Likewise below the 75 % line of the height.
    const double h = m().height();
    at((h / 2 - 0.75 * h) / 8, fix.longitude);
    ASSERT_EQ(m().locationToY({fix.latitude, fix.longitude}), 0.75 * h);
    form->updateMap();
    EXPECT_EQ(m().centre().latitude, 0);
    at((h / 2 - 0.75 * h - 1) / 8, fix.longitude);
    form->updateMap();
    EXPECT_EQ(m().centre().latitude, fix.latitude);
    form->Follow();
    EXPECT_FALSE(form->followMode);
    EXPECT_FALSE(form->mnuMapFollow->isChecked());
    EXPECT_FALSE(form->toolbarButton(4)->isChecked());
}

TEST_F(MapWindowTest, AComponentThatDoesNotAnswerIsNotReady) {
    start();
    at(35.7, -83.5);
    form->updateMap();
    QCoreApplication::processEvents();
    PaintCounter paints;
    paints.watch(form.get());
    form->Map->setBusy(true);
    form->updateMap();
    at(36, -84);
    form->updateMap();
    QCoreApplication::processEvents();
    EXPECT_EQ(count("Map Not Ready!"), 2);
    EXPECT_EQ(paints.paints, 0);
    form->Map->setBusy(false);
    form->updateMap();
    EXPECT_EQ(m().pushpinLocation(*form->vehiclePushpin).latitude, 36);
}

TEST_F(MapWindowTest, ARefreshPaintsOnlyWhatChanged) {
    start();
    at(35.7, -83.5);
    m().setCentre({35.7, -83.5});
    m().setAltitudeKm(50);
    form->updateMap();
    QCoreApplication::processEvents();
    PaintCounter paints;
    paints.watch(form.get());
    const int background = form->Map->backgroundPaints;
    for (int i = 0; i < 3; ++i)
        form->updateMap();  // nothing moved
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.paints, 0);
    // The vehicle moves: the map paints where the pushpin was and is; the background stays.
    at(35.71, -83.5);
    form->updateMap();
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.paints, 1);
    EXPECT_EQ(form->Map->backgroundPaints, background);
    // The view changes: the background is drawn again, once.
    form->zoomIn();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Map->backgroundPaints, background + 1);
}

TEST_F(MapWindowTest, WithoutAMapARefreshPaintsNothing) {
    settings.useMapPoint = false;
    start();
    EXPECT_FALSE(form->Map);
    EXPECT_FALSE(form->mnuMap->menuAction()->isVisible());
    PaintCounter paints;
    paints.watch(form.get());
    at(35.7, -83.5);
    for (int i = 0; i < 3; ++i)
        form->updateMap();
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.paints, 0);
    // Follow Me does nothing without a map.
    form->mnuMapFollow->trigger();
    EXPECT_FALSE(form->followMode);
    EXPECT_FALSE(form->mnuMapFollow->isChecked());
    form->zoomIn();
    EXPECT_TRUE(logged("<WARNING> Map (Object variable not set)"));
}

TEST_F(MapWindowTest, ADeletedDataSetIsMadeAgain) {
    start();
    at(35.7, -83.5);
    form->updateMap();
    const map::PushpinId old = *form->vehiclePushpin;
    m().deleteDataSet(*form->myLocationDataSet);
    log.lines.clear();
    form->updateMap();
    EXPECT_TRUE(logged("Creating dataset (My Location)"));
    ASSERT_TRUE(form->vehiclePushpin);
    EXPECT_NE(*form->vehiclePushpin, old);
    EXPECT_EQ(m().pushpins().size(), 1u);
}

TEST_F(MapWindowTest, CornerZonesCancelLeftClicks) {
    start();
    const int w = m().width(), h = m().height();
    struct Case {
        const char* version;
        int x, y;
        bool cancelled;
    };
    const Case cases[] = {
        {"12.0", w - 75, 0, false}, {"12.0", w - 74, 24, true}, {"12.0", w - 74, 25, false},
        {"11", w - 1, 0, true},     {"9.0", 97, h - 27, true},  {"9.0", 98, h - 27, false},
        {"9.0", 97, h - 28, false}, {"", 0, h - 1, true},        // an unreadable version: below 11
    };
    for (const Case& c : cases) {
        form->Map->setVersionText(c.version);
        bool cancel = false;
        form->map_click(1, 0, c.x, c.y, cancel);
        EXPECT_EQ(cancel, c.cancelled) << c.version << " " << c.x << "," << c.y;
    }
    // A width that cannot be read cancels the click.
    form->Map->setBusy(true);
    bool cancel = false;
    form->map_click(1, 0, 10, 10, cancel);
    EXPECT_TRUE(cancel);
    form->Map->setBusy(false);

    // Through the mouse: a cancelled press starts no drag, an ordinary one pans the map.
    form->Map->setVersionText("12.0");
    const Location before = m().centre();
    QTest::mousePress(form->Map, Qt::LeftButton, {}, QPoint(w - 10, 10));
    QTest::mouseMove(form->Map, QPoint(w - 60, 60));
    QTest::mouseRelease(form->Map, Qt::LeftButton, {}, QPoint(w - 60, 60));
    EXPECT_EQ(m().centre(), before);
    QTest::mousePress(form->Map, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
    QTest::mouseMove(form->Map, QPoint(w / 2 - 50, h / 2));
    QTest::mouseRelease(form->Map, Qt::LeftButton, {}, QPoint(w / 2 - 50, h / 2));
    EXPECT_GT(m().centre().longitude, before.longitude);
}

TEST_F(MapWindowTest, TheRightClickRouteMenu) {
    start();
    m().setCentre({36, -85});
    m().setAltitudeKm(800);
    const QPoint click(m().width() / 2 + 100, m().height() / 2 - 40);
    const Location there = *m().pointToLocation(click.x(), click.y());
    QTest::mouseClick(form->Map, Qt::RightButton, {}, click);
    EXPECT_NEAR(form->clickedLat, there.latitude, 1e-6);
    EXPECT_NEAR(form->clickedLon, there.longitude, 1e-6);
    QTRY_VERIFY(form->mnuMapClick->isVisible());
    EXPECT_FALSE(form->Timer3->isActive());
    const QList<QAction*> items = form->mnuMapClick->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Calculate Route to Here");
    EXPECT_EQ(items[1]->text(), "Recalculate Route");
    EXPECT_EQ(items[2]->text(), "Clear Route");
    form->mnuMapClick->hide();

    // No position yet: only the warning.
    form->mnuMapClickRoute->trigger();
    EXPECT_TRUE(logged("<WARNING> Cannot calculate route as current location is not known!"));
    EXPECT_EQ(m().waypointCount(), 0u);
    form->mnuMapClickUpdate->trigger();  // an empty route: nothing
    EXPECT_EQ(m().waypointCount(), 0u);

    at(35.714, -83.5126);
    form->mnuMapClickRoute->trigger();
    ASSERT_EQ(m().waypointCount(), 2u);
    EXPECT_EQ(m().waypoints()[0].name, "Start");
    EXPECT_EQ(m().waypoints()[1].name, "Destination");
    EXPECT_EQ(m().waypointLocation(1), (Location{35.714, -83.5126, 10}));
    EXPECT_NEAR(m().waypointLocation(2).latitude, there.latitude, 1e-6);
    EXPECT_TRUE(m().routeCalculated());
    EXPECT_TRUE(m().itineraryVisible);
    EXPECT_NEAR(m().routeDistance(), m().distance({35.714, -83.5126}, there), 1e-3);

    at(35.8, -83.7);
    form->mnuMapClickUpdate->trigger();
    EXPECT_EQ(m().waypointLocation(1), (Location{35.8, -83.7, 10}));
    EXPECT_TRUE(m().routeCalculated());
    // Recalculating without a position warns as a new route does, and keeps the route.
    log.lines.clear();
    at(0, 0);
    form->mnuMapClickUpdate->trigger();
    EXPECT_TRUE(logged("<WARNING> Cannot calculate route as current location is not known!"));
    EXPECT_EQ(m().waypointLocation(1).latitude, 35.8);
    form->mnuMapClickClear->trigger();
    EXPECT_EQ(m().waypointCount(), 0u);

    // Where the map gives no location (beyond the pole) the menu still comes, for (0, 0).
    m().setCentre({85, 0});
    m().setAltitudeKm(5000);
    bool cancel = false;
    form->map_click(2, 0, 10, 2, cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(form->clickedLat, 0);
    EXPECT_EQ(form->clickedLon, 0);
    QTRY_VERIFY(form->mnuMapClick->isVisible());
    form->mnuMapClick->hide();
}

TEST_F(MapWindowTest, GoToCapsTheAltitude) {
    start();
    form->zoomTo();  // no pushpin yet: nothing, silently
    const std::size_t lines = log.lines.size();
    EXPECT_EQ(m().selection(), std::nullopt);
    at(35.714, -83.5126);
    form->updateMap();
    m().setCentre({40, -90});
    m().setAltitude(50);
    form->toolbarButton(3)->trigger();
    EXPECT_EQ(m().centre().latitude, 35.714);
    EXPECT_EQ(m().centre().longitude, -83.5126);
    EXPECT_EQ(m().altitude(), 10);
    EXPECT_EQ(m().selection(), form->vehiclePushpin->value);
    EXPECT_EQ(log.lines.size(), lines);

    settings.unitsKM = false;
    form->Map->setUnits(0);
    m().setAltitude(8);
    form->zoomTo();
    EXPECT_NEAR(m().altitude(), 6, 1e-12);
    m().setAltitude(5);
    form->zoomTo();
    EXPECT_NEAR(m().altitude(), 5, 1e-12);
}

TEST_F(MapWindowTest, ZoomButtonsAndSwitchingTheMapOff) {
    start();
    m().setAltitudeKm(100);
    form->toolbarButton(6)->trigger();
    EXPECT_EQ(m().altitudeKm(), 50);
    form->toolbarButton(5)->trigger();
    form->toolbarButton(5)->trigger();
    EXPECT_EQ(m().altitudeKm(), 200);

    at(35.7, -83.5);
    form->Follow();
    ASSERT_TRUE(form->followMode);
    settings.useMapPoint = false;
    form->initMap();
    EXPECT_TRUE(logged("Closing Map..."));
    EXPECT_TRUE(logged("Map Closed"));
    EXPECT_FALSE(form->Map);
    EXPECT_FALSE(form->vehiclePushpin);
    EXPECT_FALSE(form->mapLoaded);
    EXPECT_FALSE(form->followMode);
    EXPECT_FALSE(form->mnuMapFollow->isChecked());
    EXPECT_FALSE(form->toolbarButton(4)->isChecked());
    EXPECT_FALSE(form->toolbarButton(4)->isVisible());
    EXPECT_EQ(map::loadMapFile(path()).altitudeKm(), 200);
    // Back on: the saved map is opened again.
    settings.useMapPoint = true;
    log.lines.clear();
    form->initMap();
    EXPECT_TRUE(logged("Loading map (" + path() + ")..."));
    EXPECT_TRUE(form->mapLoaded);
}

}  // namespace
}  // namespace tarvik
