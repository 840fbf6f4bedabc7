#pragma once

// Draws an open map with QPainter: the background (sea, land with its coastline, lakes, glaciers, rivers,
// borders and the graticule, from the world data at the level of detail the view needs) and, above it,
// the objects (the route, the pushpins, the itinerary, the scale bar and the north mark). The map widget
// keeps the background as a picture and draws it again only when the view changes.

#include <QColor>
#include <QFontMetrics>
#include <QPointF>
#include <QRegion>
#include <optional>

#include "map/geomap.h"
#include "map/worlddata.h"

class QPainter;

namespace tarvik::ui {

class MapPainter {
public:
    // Everything under the objects; `world` may be null (sea and graticule only).
    static void paintBackground(QPainter& p, const map::GeoMap& m, const map::WorldData* world);
    // The objects above the background. `clearTop`: how far down from the top the map's own bars reach
    // (pixels); the itinerary box starts below them.
    static void paintObjects(QPainter& p, const map::GeoMap& m, double clearTop = 0);
    // Where the objects are drawn (what a change of an object makes the widget paint again).
    static QRegion objectsRegion(const map::GeoMap& m, const QFontMetrics& fm, double clearTop = 0);
    // The north mark at the top right corner, and the itinerary box: at the right edge, below the north
    // mark and the bars, as wide as its longest line (within the map).
    static QRectF northMarkRect(const map::GeoMap& m);
    static QRectF itineraryRect(const map::GeoMap& m, const QFontMetrics& fm, double clearTop = 0);

    // The direction a symbol's arrow points (degrees from north), or none for a symbol without one.
    static std::optional<int> symbolHeading(int symbol);
    // Draws one pushpin symbol centred at `at`.
    static void paintSymbol(QPainter& p, QPointF at, int symbol);
    static constexpr int kSymbolNoHeading = 254;
    static QColor arrowColour() { return QColor(20, 80, 200); }
    static QColor seaColour(int style);
    static QColor landColour(int style);
    static QColor borderColour(int style);
};

}  // namespace tarvik::ui
