/*
 * Shows one map at a time in a widget and turns toolbar clicks, drags and wheel steps into calls
 * on it. What the map reports through its callback arrives in onMapChanged, which either marks the
 * cached background stale or asks for a repaint of the objects' area alone; paintEvent then renews
 * the background if needed and draws the objects over it. The operations that open, save or close
 * a map first call answer, which throws while the control is busy. With no map open, the input
 * handlers leave the view alone.
 */
#include "ui/map/mapcontrol.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <QWheelEvent>
#include <algorithm>

#include "map/mapfile.h"
#include "ui/map/mappainter.h"

namespace tarvik::ui {

using map::GeoMap;
using map::MapError;

MapControl::MapControl(QWidget* parent, std::shared_ptr<const map::WorldData> world, std::string dataFolder)
    : QWidget(parent), world_(std::move(world)), dataFolder_(std::move(dataFolder)) {
    setObjectName(QStringLiteral("Map"));
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: nothing behind needs painting first
    setFocusPolicy(Qt::NoFocus);

    // The bars are children of the control, which deletes them; toolbars_ only points to them, in
    // the order in which they are later laid out.
    auto bar = [this](const char* name) {
        auto* t = new QToolBar(QLatin1String(name), this);
        t->setObjectName(QLatin1String(name));
        t->setIconSize(QSize(16, 16));
        t->setAutoFillBackground(true);
        t->hide();
        toolbars_.push_back(t);
        return t;
    };
    QToolBar* standard = bar("Standard");
    standard->addAction(QStringLiteral("World"), this, [this] {
        // The longitude is kept and the latitude goes to the equator; the altitude limit is in
        // kilometres and must be converted to the map's units.
        if (map_) map_->goTo({0, map_->centre().longitude, map::fromKm(GeoMap::kMaxAltitudeKm, map_->units())});
    });
    QToolBar* nav = bar("Navigation");
    nav->addAction(QStringLiteral("+"), this, [this] {
        if (map_) map_->zoomIn();
    })->setToolTip(QStringLiteral("Zoom in"));
    nav->addAction(QStringLiteral("-"), this, [this] {
        if (map_) map_->zoomOut();
    })->setToolTip(QStringLiteral("Zoom out"));
    // The offsets are fractions of the map's size: W on a map 800 wide takes the location at x =
    // 200 as the new centre. A point that yields no location leaves the map where it is.
    auto pan = [this, nav](const QString& text, double dx, double dy) {
        nav->addAction(text, this, [this, dx, dy] {
            if (!map_) return;
            if (auto l = map_->pointToLocation(map_->width() * (0.5 + dx), map_->height() * (0.5 + dy)))
                map_->setCentre(*l);
        });
    };
    pan(QStringLiteral("W"), -0.25, 0);
    pan(QStringLiteral("N"), 0, -0.25);
    pan(QStringLiteral("S"), 0, 0.25);
    pan(QStringLiteral("E"), 0.25, 0);
}

MapControl::~MapControl() {
    // The callback captures this, so it is cut before the members are destroyed.
    if (map_) map_->onChange = nullptr;
}

void MapControl::answer() const {
    if (busy_) throw MapError("The map component is busy");
}

// The control keeps ownership, so the pointer must not be used after closeMap.
GeoMap* MapControl::activeMap() {
    answer();
    return map_.get();
}

int MapControl::units() const {
    answer();
    // Without a map the answer is 1, kilometres.
    return map_ && map_->units() == map::Units::Miles ? 0 : 1;
}

void MapControl::setUnits(int u) {
    answer();
    if (u != 0 && u != 1) throw MapError("Invalid property value");
    if (!map_) throw MapError("No map is open");
    map_->setUnits(u == 1 ? map::Units::Kilometres : map::Units::Miles);
}

void MapControl::setPaneState(int state) {
    answer();
    if (state < 0 || state > 3) throw MapError("Invalid property value");
    // Without a map a valid state is dropped, where setUnits would throw.
    if (map_) map_->paneState = state;
}

void MapControl::setItineraryVisible(bool on) {
    answer();
    if (!map_) throw MapError("No map is open");
    if (map_->itineraryVisible == on) return;
    map_->itineraryVisible = on;
    // The flag is set directly on the map, so the control passes on the change itself.
    onMapChanged(GeoMap::Change::Objects);
}

std::vector<std::string> MapControl::toolbarNames() const {
    answer();
    std::vector<std::string> names;
    for (const QToolBar* t : toolbars_)
        names.push_back(t->objectName().toStdString());
    return names;
}

QToolBar* MapControl::toolbar(const std::string& name) const {
    for (QToolBar* t : toolbars_)
        if (t->objectName().toStdString() == name) return t;
    throw MapError("No toolbar named " + name);
}

void MapControl::setToolbarVisible(const std::string& name, bool visible) {
    answer();
    toolbar(name)->setVisible(visible);
    // The visible bars side by side at the top left.
    int x = 4;
    // isHidden tells whether a bar was itself hidden, so the layout also works before the control
    // is on screen. A first bar 100 wide puts the next one at x = 108.
    for (QToolBar* t : toolbars_) {
        if (t->isHidden()) continue;
        t->adjustSize();
        t->move(x, 4);
        x += t->width() + 4;
    }
    update();  // the itinerary keeps below the bars
}

double MapControl::barsBottom() const {
    int bottom = 0;
    // QRect's bottom is the last row inside, hence the 1: a bar at y = 4 with height 30 reaches
    // 34. With no bar shown the result is 0.
    for (const QToolBar* t : toolbars_)
        if (!t->isHidden()) bottom = std::max(bottom, t->geometry().bottom() + 1);
    return bottom;
}

bool MapControl::toolbarVisible(const std::string& name) const {
    return !toolbar(name)->isHidden();
}

void MapControl::attach(std::unique_ptr<GeoMap> m) {
    map_ = std::move(m);
    // The size is set before the callback is connected; one view change is then sent by hand,
    // which marks the background stale for the new map.
    map_->setSize(width(), height());
    map_->onChange = [this](GeoMap::Change c) { onMapChanged(c); };
    onMapChanged(GeoMap::Change::View);
}

void MapControl::openMap(const std::string& path) {
    answer();
    if (map_) throw MapError("A map is already open");
    // Loading comes before any member is touched, so a failed load leaves the control without a
    // map and still ready to open one.
    auto m = std::make_unique<GeoMap>(map::loadMapFile(path));
    path_ = path;
    const bool saved = true;
    attach(std::move(m));
    map_->saved = saved;
}

void MapControl::newMap(int mapTemplate) {
    answer();
    if (map_) throw MapError("A map is already open");
    if (mapTemplate != 1 && mapTemplate != 2) throw MapError("Unknown map template");
    attach(std::make_unique<GeoMap>(GeoMap::fromTemplate(static_cast<map::MapTemplate>(mapTemplate))));
    // With no path, saveMap throws until saveMapAs has supplied one.
    path_.clear();
}

void MapControl::saveMapAs(const std::string& path) {
    answer();
    if (!map_) throw MapError("No map is open");
    // If writing throws, the old path and saved flag stay as they were.
    map::saveMapFile(*map_, path);
    path_ = path;
    map_->saved = true;
}

void MapControl::saveMap() {
    answer();
    if (!map_) throw MapError("No map is open");
    if (path_.empty()) throw MapError("The map has no file");
    map::saveMapFile(*map_, path_);
    map_->saved = true;
}

// The saved flag is not consulted, so a caller that cares about changes must save first.
void MapControl::closeMap() {
    answer();
    if (!map_) throw MapError("No map is open");
    map_.reset();
    path_.clear();
    objects_ = QRegion();
    backgroundDirty_ = true;
    update();
}

void MapControl::onMapChanged(GeoMap::Change c) {
    if (!map_) return;
    if (c == GeoMap::Change::View) {
        backgroundDirty_ = true;
        update();
        return;
    }
    // Only the objects moved: paint where they were and where they are.
    const QRegion now = MapPainter::objectsRegion(*map_, fontMetrics(), barsBottom());
    update(objects_ | now);
    // Remembered before the paint happens, so that two moves in a row, A to B to C, request all
    // three places.
    objects_ = now;
}

void MapControl::ensureWorld() {
    if (world_ || dataFolder_.empty()) return;
    auto w = std::make_shared<map::WorldData>();
    dataProblems_ = w->load(dataFolder_);
    const bool nothingRead = w->empty();
    // Kept even when nothing could be read, so the folder is tried once and not at every
    // background paint.
    world_ = std::move(w);
    // Told after the paint that read it: the receiver may log, and a log line must not come from a paint.
    if (!dataProblems_.empty())
        QMetaObject::invokeMethod(
            this,
            [this, nothingRead] {
                // The receiver is looked up when the queued call runs, so it may be set after the
                // paint; the call is dropped if the control is destroyed first.
                if (dataProblem) dataProblem(dataProblems_, nothingRead);
            },
            Qt::QueuedConnection);
}

void MapControl::paintEvent(QPaintEvent* e) {
    ++paints;
    QPainter p(this);
    if (!map_) {
        p.fillRect(rect(), palette().window());
        return;
    }
    const qreal dpr = devicePixelRatioF();
    // The picture is measured in device pixels: a 400 by 300 control at ratio 2 needs 800 by 600.
    // A resize or a new ratio therefore renews it without the flag.
    if (backgroundDirty_ || background_.size() != size() * dpr) {
        ensureWorld();
        background_ = QPixmap(size() * dpr);
        background_.setDevicePixelRatio(dpr);
        QPainter bp(&background_);
        MapPainter::paintBackground(bp, *map_, world_.get());
        backgroundDirty_ = false;
        ++backgroundPaints;
    }
    p.setClipRegion(e->region());
    p.drawPixmap(0, 0, background_);
    MapPainter::paintObjects(p, *map_, barsBottom());
    objects_ = MapPainter::objectsRegion(*map_, fontMetrics(), barsBottom());
}

void MapControl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (map_) map_->setSize(width(), height());
}

void MapControl::mousePressEvent(QMouseEvent* e) {
    const int button = e->button() == Qt::LeftButton ? 1 : e->button() == Qt::RightButton ? 2 : 0;
    if (button == 0) return;
    // Shift is 1, Control 2 and Alt 4, added together: Shift with Alt gives 5.
    const int shift = (e->modifiers() & Qt::ShiftModifier ? 1 : 0) | (e->modifiers() & Qt::ControlModifier ? 2 : 0) |
                      (e->modifiers() & Qt::AltModifier ? 4 : 0);
    bool cancel = false;
    const QPoint at = e->position().toPoint();
    if (beforeClick) beforeClick(button, shift, at.x(), at.y(), cancel);
    // Tested after the event, because its receiver may close the map or make the control busy.
    if (cancel || !map_ || busy_) return;
    if (button == 1) {
        dragging_ = true;
        dragFrom_ = at;
        dragCentre_ = map_->centre();
    }
}

void MapControl::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !map_) return;
    // The distance is taken from where the drag began, not from the last move, so rounding does
    // not build up. At 10 pixels per degree, 50 pixels down moves the centre 5 degrees north, at
    // most to the pole.
    const QPoint d = e->position().toPoint() - dragFrom_;
    map::Location c = dragCentre_;
    c.latitude = std::clamp(c.latitude + d.y() / map_->pixelsPerDegreeY(), -90.0, 90.0);
    c.longitude = map::wrapLongitude(c.longitude - d.x() / map_->pixelsPerDegreeX());
    map_->setCentre(c);
}

void MapControl::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

void MapControl::wheelEvent(QWheelEvent* e) {
    if (!map_ || busy_) return;
    // Only the sign counts, one zoom step per event; a purely sideways turn does nothing.
    if (e->angleDelta().y() > 0)
        map_->zoomIn();
    else if (e->angleDelta().y() < 0)
        map_->zoomOut();
}

void MapControl::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    bool cancel = false;
    if (validate) validate(cancel);
}

}  // namespace tarvik::ui
