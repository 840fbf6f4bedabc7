#pragma once

// The map control: the main window's map component. It holds one open map (map::GeoMap, plain C++) at a
// time, opened from a map file or made from a template, and draws it (MapPainter) with the world data.
// The operations are the ones the main window uses of a map component: the open map, the version text,
// the units, the side pane and the itinerary, the named toolbars, open / new / save as / save / close,
// and two events: before-click (button 1 left, 2 right; shift; x, y; cancel) and validate (the keyboard
// focus leaves the control). A left drag pans and the wheel zooms unless the before-click event cancels.
//
// It paints only what changed: the background is kept as a picture and drawn again only when the view
// changes (centre, altitude, size, layers); a change of a pushpin or the route repaints just where the
// objects were and are. Nothing repaints on a timer.

#include <QPixmap>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "map/geomap.h"
#include "map/worlddata.h"

class QToolBar;

namespace tarvik::ui {

class MapControl : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kDefaultDataFolder = "/usr/share/marble/data/mwdbii";

    // `world` is the background; when null the control loads it from `dataFolder` when it first paints.
    explicit MapControl(QWidget* parent, std::shared_ptr<const map::WorldData> world = nullptr,
                        std::string dataFolder = kDefaultDataFolder);
    ~MapControl() override;

    // The open map, or nullptr. Raises map::MapError while the control is busy.
    map::GeoMap* activeMap();
    // The control's version text ("12.0"); the number it begins with tells where its corner zone is.
    std::string version() const { return version_; }
    void setVersionText(std::string v) { version_ = std::move(v); }
    // 1 kilometres, 0 miles. Reading raises while the control is busy (it does not answer).
    int units() const;
    void setUnits(int u);
    void setPaneState(int state);
    void setItineraryVisible(bool on);
    std::vector<std::string> toolbarNames() const;
    void setToolbarVisible(const std::string& name, bool visible);
    bool toolbarVisible(const std::string& name) const;
    // How far down from the top the visible bars reach (pixels): the itinerary starts below them.
    double barsBottom() const;

    // Open the file (the map it holds becomes the open map); new map from template 1 (North America) or
    // 2 (Europe); save under a path (which becomes the map's); save; close. Each raises on failure.
    void openMap(const std::string& path);
    void newMap(int mapTemplate);
    void saveMapAs(const std::string& path);
    void saveMap();
    void closeMap();
    const std::string& mapPath() const { return path_; }

    std::function<void(int button, int shift, int x, int y, bool& cancel)> beforeClick;
    std::function<void(bool& cancel)> validate;

    // While busy the control answers no call (a component busy with its own dialog).
    void setBusy(bool busy) { busy_ = busy; }
    bool busy() const { return busy_; }

    // What the background could not load (files missing or refused, with the reason).
    const std::vector<std::string>& dataProblems() const { return dataProblems_; }
    const std::string& dataFolder() const { return dataFolder_; }
    // Called once, from the event loop, after the control has read the background from its folder and
    // some of it could not be read: what could not, and whether nothing at all could be read.
    std::function<void(const std::vector<std::string>& problems, bool nothingRead)> dataProblem;
    std::shared_ptr<const map::WorldData> world() const { return world_; }
    int paints = 0;            // paint events handled
    int backgroundPaints = 0;  // of which drew the background again

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void answer() const;  // raises while busy
    void attach(std::unique_ptr<map::GeoMap> m);
    void onMapChanged(map::GeoMap::Change c);
    void ensureWorld();
    QToolBar* toolbar(const std::string& name) const;

    std::unique_ptr<map::GeoMap> map_;
    std::string path_;
    std::shared_ptr<const map::WorldData> world_;
    std::string dataFolder_;
    std::vector<std::string> dataProblems_;
    std::string version_ = "12.0";
    bool busy_ = false;
    QPixmap background_;
    bool backgroundDirty_ = true;
    QRegion objects_;  // where the objects were drawn last
    std::vector<QToolBar*> toolbars_;
    bool dragging_ = false;
    QPoint dragFrom_;
    map::Location dragCentre_;
};

}  // namespace tarvik::ui
