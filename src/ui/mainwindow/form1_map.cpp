// The main window's moving map: bringing the map control in and out, the map file, the vehicle's
// pushpin, follow mode and zoom, and the route to a right-clicked point.
//
// The map control is a component of our own in this process, so it is never busy for long: the busy
// messages of a component in another process are not needed. A refresh repaints nothing by itself: the
// map control paints what changed (the vehicle's pushpin, the view), and with nothing changed or no map
// loaded nothing is painted at all.

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/guard.h"
#include "core/numbers.h"
#include "ui/mainwindow/form1.h"
#include "ui/mainwindow/waitpointer.h"
#include "ui/map/mapcontrol.h"
#include "version.h"

namespace tarvik {

using map::GeoMap;
using map::Location;
using map::MapError;

namespace {

constexpr const char* kMyLocation = "My Location";
constexpr int kDataSetSymbol = 67;

// Symbols of the vehicle's pushpin by compass sector 0 (N) to 7 (NW); 254 without a valid fix.
int sectorSymbol(const GpsFix& f) {
    static constexpr int symbols[8] = {120, 128, 123, 130, 121, 131, 122, 129};
    if (!f.valid || f.sector < 0 || f.sector > 7) return 254;
    return symbols[f.sector];
}

const GpsFix kNoFix{};

}  // namespace

std::string Form1::mapFilePath() const {
    return s_.settings.appFolder + kAppTitle + ".ptm";
}

GeoMap& Form1::openMap() {
    if (!Map) throw MapError("Object variable not set");
    GeoMap* m = Map->activeMap();
    if (!m) throw MapError("No map is open");
    return *m;
}

const GpsFix& Form1::fix() const {
    return s_.status ? s_.status->currentFix : kNoFix;
}

// The Follow item's check mark and toolbar button 4 show follow mode (a click's own toggle is taken back).
void Form1::showFollow() {
    mnuMapFollow->setChecked(followMode);
    if (QAction* b = toolbarButton(4)) b->setChecked(followMode);
}

// A map file that could not be checked or opened is kept under its name with a time stamp before a new
// map is saved in its place. True when nothing is in the way of the new file any more.
bool Form1::moveAsideMapFile(const std::string& path) {
    const DateTime::Parts t = s_.clock.localNow().parts();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    const std::filesystem::path from(path);
    std::error_code ec;
    std::filesystem::path aside;
    for (int n = 1;; ++n) {
        aside = from;
        aside.replace_filename(from.stem().string() + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") +
                               from.extension().string());
        if (!std::filesystem::exists(aside, ec) || n >= 100) break;
    }
    std::filesystem::rename(from, aside, ec);
    if (!ec) {
        log("<WARNING> Map file could not be opened and was kept as (" + aside.string() + ")");
        return true;
    }
    if (ec == std::errc::no_such_file_or_directory) return true;
    log("<WARNING> Map file could not be moved aside, new map not saved (" + path + ": " + ec.message() + ")");
    return false;
}

void Form1::initMap() {
    auto step = [this](auto&& fn) { guarded(s_.log, "Map", fn); };
    const std::string path = mapFilePath();
    bool newMap = false;
    mapLoaded = false;
    myLocationDataSet.reset();
    step([&] {
        for (int i = 2; i <= 6; ++i)
            toolbarButton(i)->setVisible(false);
        mnuMap->menuAction()->setVisible(false);
    });
    bool waitCursor = false;
    step([&] {
        QApplication::setOverrideCursor(waitPointer());
        waitCursor = true;
    });
    // A failure in the control's own set-up ends here: no map, the menu and buttons hidden.
    auto fatal = [&](auto&& fn) {
        try {
            fn();
            return true;
        } catch (...) {
            log("<ERROR> Could not load map control");
            if (waitCursor) QApplication::restoreOverrideCursor();
            return false;
        }
    };

    if (s_.settings.useMapPoint) {
        if (!Map) {
            try {
                auto* control = new ui::MapControl(client_, worldData);
                control->beforeClick = [this](int button, int shift, int x, int y, bool& cancel) {
                    map_click(button, shift, x, y, cancel);
                };
                control->validate = [this](bool&) { mapValidate(); };
                Map = control;
            } catch (const std::exception& e) {
                log(std::string("<ERROR> Could not load Mappoint control. Check that Mappoint is installed (") +
                    oneLine(e.what()) + ")");
                Map = nullptr;
            }
        }
        if (Map) {
            // A background that could not be read whole leaves a bare or patchy map: said once, when the
            // control has read it.
            Map->dataProblem = [this, control = Map](const std::vector<std::string>& problems,
                                                     bool nothingRead) {
                std::string list;
                for (const std::string& p : problems)
                    list += (list.empty() ? "" : ", ") + p;
                log(std::string(nothingRead ? "<WARNING> Map background could not be loaded ("
                                            : "<WARNING> Map background loaded in part (") +
                    control->dataFolder() + ": " + list + ")");
            };
            bool open = false;
            if (!fatal([&] {
                    Map->setCursor(waitPointer());
                    open = Map->activeMap() != nullptr;
                }))
                return;
            if (!open) {
                bool exists = false;
                try {
                    std::error_code ec;
                    exists = std::filesystem::exists(std::filesystem::path(path), ec);
                    if (ec) throw std::system_error(ec);
                } catch (...) {
                    log("<WARNING> Could not load map (" + path + ")");
                }
                if (exists) {
                    log("Loading map (" + path + ")...");
                    silently([&] { Map->openMap(path); });
                }
            }
            if (!fatal([&] { open = Map->activeMap() != nullptr; })) return;
            if (!open) {
                newMap = true;
                log("Creating new map (" + path + ")");
                bool made = false;
                try {
                    Map->newMap(1);
                    made = true;
                } catch (const std::exception& e) {
                    log(std::string("<WARNING> Could not load North American Map (") + oneLine(e.what()) + ")");
                    log("Trying European Map...");
                    try {
                        Map->newMap(2);
                        made = true;
                    } catch (const std::exception& e2) {
                        log(std::string("<WARNING> Could not load European Map (") + oneLine(e2.what()) + ")");
                    }
                }
                // The new map takes the file's place; a file that is there but could not be checked or
                // opened is kept aside first, never overwritten.
                if (made) {
                    step([&] {
                        if (moveAsideMapFile(path)) Map->saveMapAs(path);
                    });
                }
            }
            if (!fatal([&] { open = Map->activeMap() != nullptr; })) return;
            if (open) {
                GeoMap* m = nullptr;
                if (!fatal([&] {
                        m = Map->activeMap();
                        Map->setFocusPolicy(Qt::StrongFocus);
                        // The background layers stay as the map file has them (a new map shows them all).
                        for (const std::string& name : Map->toolbarNames())
                            Map->setToolbarVisible(name, name == "Navigation");
                        Map->setUnits(s_.settings.unitsKM ? 1 : 0);
                    }))
                    return;
                silently([&] { m->setMapStyle(0); });
                if (newMap) silently([&] { m->setGraticuleDensity(3); });
                silently([&] { Map->setPaneState(3); });
                silently([&] { Map->setItineraryVisible(false); });
                step([&] { initDS(); });
                step([&] { log("Map loaded"); });
                mapLoaded = true;
                step([&] {
                    mnuMap->menuAction()->setVisible(true);
                    for (int i = 2; i <= 6; ++i)
                        toolbarButton(i)->setVisible(true);
                });
            } else {
                log("<WARNING> MapPoint map cannot be displayed");
                step([&] { restoreFromMinimised(); });
                step([&] { s_.dialogs.showInfo("MapPoint map cannot be displayed", false); });
            }
        }
    } else if (Map) {
        switchMapOff();
    }

    // The common end.
    step([&] {
        if (!mapLoaded && followMode) {
            followMode = false;
            showFollow();
        }
    });
    step([&] {
        if (Map) {
            Map->show();
            Map->raise();
        }
    });
    step([&] {
        if (waitCursor) QApplication::restoreOverrideCursor();
        waitCursor = false;
        if (Map) Map->unsetCursor();
    });
    step([&] { doSize(true); });
}

void Form1::initDS() {
    auto step = [this](auto&& fn) { guarded(s_.log, "InitDS", fn); };
    step([&] {
        GeoMap& m = openMap();
        for (std::size_t i = 1; i <= m.dataSetCount(); ++i) {
            const map::DataSetId d = m.dataSetAt(i);
            if (m.dataSetName(d) == kMyLocation) {
                m.deleteDataSet(d);
                break;
            }
        }
    });
    step([&] {
        GeoMap& m = openMap();
        myLocationDataSet = m.addDataSet(kMyLocation);
        m.setDataSetSymbol(*myLocationDataSet, kDataSetSymbol);
    });
    step([&] { log("Creating dataset (My Location)"); });
    vehiclePushpin.reset();
}

void Form1::switchMapOff() {
    auto step = [this](auto&& fn) { guarded(s_.log, "Map", fn); };
    bool open = false;
    step([&] { open = Map->activeMap() != nullptr; });
    if (open) {
        step([&] { openMap().clearRoute(); });
        step([&] { Map->saveMap(); });
        step([&] { openMap().saved = true; });
        step([&] { log("Closing Map..."); });
        step([&] { Map->closeMap(); });
        step([&] { log("Map Closed"); });
    }
    silently([&] { delete Map; });
    Map = nullptr;
    vehiclePushpin.reset();
}

void Form1::closeMap() {
    silently([&] {
        if (!Map || !Map->activeMap()) return;
        silently([&] { openMap().clearRoute(); });
        silently([&] { Map->saveMap(); });
        silently([&] { openMap().saved = true; });
        silently([&] { log("Closing map..."); });
        silently([&] { Map->closeMap(); });
        mapLoaded = false;
        silently([&] { log("Map closed"); });
    });
}

void Form1::checkPushpin() {
    if (!vehiclePushpin) return;
    try {
        openMap().pushpinName(*vehiclePushpin);
    } catch (...) {
        vehiclePushpin.reset();
    }
}

void Form1::updateMap() {
    if (!mapLoaded || !Map) return;
    auto step = [this](auto&& fn) {
        try {
            fn();
        } catch (...) {
            log("<WARNING> Map (" + describe(std::current_exception()) + ")");
        }
    };
    bool failed = false, open = false;
    step([&] {
        try {
            open = Map->activeMap() != nullptr;
        } catch (...) {
            failed = true;
            throw;
        }
    });
    if (!failed && !open) return;
    // The component answers, or is not ready: then nothing else is asked of it.
    try {
        Map->units();
    } catch (...) {
        log("Map Not Ready!");
        return;
    }
    try {
        if (!myLocationDataSet) throw MapError("Object variable not set");
        openMap().dataSetName(*myLocationDataSet);
    } catch (...) {
        initDS();
    }
    step([&] { checkPushpin(); });
    const GpsFix& f = fix();
    if (f.latitude == 0 && f.longitude == 0) {
        step([&] {
            if (!vehiclePushpin) return;
            openMap().deletePushpin(*vehiclePushpin);
            vehiclePushpin.reset();
        });
        return;
    }
    const Location p{f.latitude, f.longitude, 0};
    if (!vehiclePushpin) {
        step([&] { vehiclePushpin = openMap().addPushpin(p, kMyLocation); });
        step([&] { openMap().moveToDataSet(vehiclePushpin.value(), myLocationDataSet.value()); });
        step([&] { openMap().setPushpinBalloonState(vehiclePushpin.value(), 1); });
    } else {
        step([&] { openMap().setPushpinName(*vehiclePushpin, kMyLocation); });
        step([&] { openMap().setPushpinLocation(*vehiclePushpin, p); });
    }
    if (followMode) {
        step([&] {
            GeoMap& m = openMap();
            bool outside = true;
            try {
                const Location at = m.pushpinLocation(vehiclePushpin.value());
                const double x = m.locationToX(at), y = m.locationToY(at);
                const double w = m.width(), h = m.height();
                outside = x < 0.25 * w || x > 0.75 * w || y < 0.25 * h || y > 0.75 * h;
            } catch (...) {
            }
            if (outside) m.setCentre(p);
        });
    }
    step([&] { openMap().setPushpinHighlight(vehiclePushpin.value(), true); });
    step([&] { openMap().setPushpinSymbol(vehiclePushpin.value(), sectorSymbol(f)); });
}

void Form1::mapValidate() {
    auto step = [this](auto&& fn) { guarded(s_.log, "Validate", fn); };
    step([&] { checkPushpin(); });
    step([&] { updateMap(); });
}

// ---- view commands ----

void Form1::zoomTo() {
    auto step = [this](auto&& fn) { guarded(s_.log, "zoomTo", fn); };
    step([&] { checkPushpin(); });
    if (!vehiclePushpin) return;
    step([&] { openMap().setPushpinBalloonState(*vehiclePushpin, 1); });
    step([&] { openMap().goTo(openMap().pushpinLocation(*vehiclePushpin)); });
    step([&] { openMap().selectPushpin(*vehiclePushpin); });
    step([&] {
        const double cap = s_.settings.unitsKM ? 10 : 6;  // 10 km or 6 miles
        GeoMap& m = openMap();
        double altitude = 0;
        try {
            altitude = m.altitude();
        } catch (...) {
            m.setAltitude(cap);
            throw;
        }
        if (altitude > cap) m.setAltitude(cap);
    });
}

void Form1::Follow() {
    auto step = [this](auto&& fn) { guarded(s_.log, "Follow", fn); };
    if (!mapLoaded) {
        showFollow();
        return;
    }
    if (followMode) {
        followMode = false;
        step([&] { showFollow(); });
    } else {
        followMode = true;
        step([&] { updateMap(); });
        step([&] { showFollow(); });
    }
}

void Form1::zoomIn() {
    try {
        openMap().zoomIn();
    } catch (...) {
        log("<WARNING> Map (" + describe(std::current_exception()) + ")");
    }
}

void Form1::zoomOut() {
    try {
        openMap().zoomOut();
    } catch (...) {
        log("<WARNING> Map (" + describe(std::current_exception()) + ")");
    }
}

// ---- route to a clicked point ----

void Form1::map_click(int button, int shift, int x, int y, bool& cancel) {
    auto step = [this](auto&& fn) { guarded(s_.log, "map_click", fn); };
    if (button == 2) {
        std::optional<Location> at;
        step([&] { at = openMap().pointToLocation(x, y); });
        clickedLat = 0;
        clickedLon = 0;
        if (at) {
            double lat = 0, lon = 0;
            CalcPos(*at, lat, lon);
            clickedLat = lat;
            clickedLon = lon;
        }
        step([&] { Timer3->start(); });
        cancel = true;
    } else if (button == 1) {
        double version = 0;  // an unreadable version counts as one below 11
        step([&] { version = leadingNumber(Map->version()); });
        int w = 0, h = 0;
        bool sized = false;
        step([&] {
            GeoMap& m = openMap();
            w = m.width();
            h = m.height();
            sized = true;
        });
        if (!sized) {
            cancel = true;
            return;
        }
        if (version >= 11) {
            if (x > w - 75 && y < 25) cancel = true;  // the top-right corner zone
        } else {
            if (y > h - 28 && x < 98) cancel = true;  // the bottom-left corner zone
        }
    }
}

void Form1::Timer3_Timer() {
    silently([&] { mnuMapClick->popup(QCursor::pos()); });
    Timer3->stop();
}

void Form1::mnuMapClickRoute_Click() {
    const GpsFix& f = fix();
    if (f.latitude == 0 && f.longitude == 0) {
        log("<WARNING> Cannot calculate route as current location is not known!");
        return;
    }
    silently([&] { openMap().clearRoute(); });
    silently([&] { Map->setItineraryVisible(true); });
    silently([&] { openMap().addWaypoint({f.latitude, f.longitude, 10}, "Start"); });
    silently([&] { openMap().addWaypoint({clickedLat, clickedLon, 10}, "Destination"); });
    silently([&] { openMap().calculateRoute(); });
}

void Form1::mnuMapClickUpdate_Click() {
    std::size_t count = 0;
    try {
        count = openMap().waypointCount();
    } catch (...) {
        return;
    }
    if (count < 2) return;
    // Without a known position the start would move to (0, 0): the same warning as a new route.
    const GpsFix& f = fix();
    if (f.latitude == 0 && f.longitude == 0) {
        log("<WARNING> Cannot calculate route as current location is not known!");
        return;
    }
    silently([&] { openMap().setWaypointLocation(1, {f.latitude, f.longitude, 10}); });
    silently([&] { openMap().calculateRoute(); });
}

void Form1::mnuMapClickClear_Click() {
    silently([&] { openMap().clearRoute(); });
}

void Form1::CalcPos(const Location& p, double& lat, double& lon) {
    try {
        // Distances in kilometres whatever the map's unit, so the pole-to-pole distance kept from the
        // first call still holds after a change of units.
        const auto r = calcPos_.find(p, [this](const Location& a, const Location& b) {
            GeoMap& m = openMap();
            return map::toKm(m.distance(a, b), m.units());
        });
        lat = r.latitude;
        lon = r.longitude;
    } catch (...) {
        log("<ERROR> CalcPos (" + describe(std::current_exception()) + ")");
        lat = 0;
        lon = 0;
    }
}

}  // namespace tarvik
