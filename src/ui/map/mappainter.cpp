/*
 * Turns a GeoMap into pixels in two separate passes. The background pass copies centre, size and
 * scale into a View, projects the world's outlines through it, repeated a whole turn apart where
 * needed, and cuts areas to the view before filling them. The object pass asks the GeoMap itself
 * for pixel positions and draws marks of fixed pixel size on top. The region calculation uses the
 * same route and itinerary helpers as the object pass but has its own margins, so a mark drawn
 * larger needs a larger margin there. Nothing is kept between calls.
 */
#include "ui/map/mappainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tarvik::ui {
namespace {

using map::Feature;
using map::GeoLine;
using map::GeoMap;

constexpr double kMargin = 4;  // pixels outside the view to which outlines are cut

// Style 0 keeps the colour; any other value turns it into a grey of matching brightness. Alpha is
// carried over, so the translucent graticule stays translucent in grey.
QColor styled(QColor c, int style) {
    if (style == 0) return c;
    const int g = qGray(c.rgb());
    return QColor(g, g, g, c.alpha());
}

// The view in unwrapped degrees and the projection of a point.
struct View {
    double w, h, clat, clon, ppdX, ppdY;
    // Longitudes are not brought back into -180..180. With w = 800, ppdX = 10 and clon = 170 the
    // range is 170 - 404 / 10 = 129.6 to 210.4, so a view across the date line has no break in its
    // numbers.
    double lonMin, lonMax, latMin, latMax;

    explicit View(const GeoMap& m)
        : w(m.width()), h(m.height()), clat(m.centre().latitude), clon(m.centre().longitude),
          ppdX(m.pixelsPerDegreeX()), ppdY(m.pixelsPerDegreeY()) {
        lonMin = clon - (w / 2 + kMargin) / ppdX;
        lonMax = clon + (w / 2 + kMargin) / ppdX;
        latMax = clat + (h / 2 + kMargin) / ppdY;
        latMin = clat - (h / 2 + kMargin) / ppdY;
    }
    // Screen y grows downwards, so latitude is subtracted. `shift` moves a point by whole turns:
    // with clon = 170, longitude -175 and shift 360 give a place 15 degrees right of the centre.
    QPointF at(double lon, double lat, double shift) const {
        return {w / 2 + (lon + shift - clon) * ppdX, h / 2 - (lat - clat) * ppdY};
    }
    bool sees(const GeoLine& l, double shift) const {
        return l.maxLon + shift >= lonMin && l.minLon + shift <= lonMax && l.maxLat >= latMin &&
               l.minLat <= latMax;
    }
};

// Sutherland-Hodgman: the polygon cut to the rectangle, so far-away points never reach the rasteriser.
QPolygonF clipped(const QPolygonF& in, const QRectF& r) {
    QPolygonF poly = in, out;
    for (int edge = 0; edge < 4 && !poly.isEmpty(); ++edge) {
        auto inside = [&](const QPointF& p) {
            switch (edge) {
                case 0: return p.x() >= r.left();
                case 1: return p.x() <= r.right();
                case 2: return p.y() >= r.top();
                default: return p.y() <= r.bottom();
            }
        };
        // Called for a pair with one point inside and one outside, so the two differ in the
        // coordinate used and the divisor is not zero. With a left edge at -4, a.x = -14 and b.x =
        // 6, t is 10 / 20 = 0.5.
        auto cross = [&](const QPointF& a, const QPointF& b) {
            double t;
            switch (edge) {
                case 0: t = (r.left() - a.x()) / (b.x() - a.x()); break;
                case 1: t = (r.right() - a.x()) / (b.x() - a.x()); break;
                case 2: t = (r.top() - a.y()) / (b.y() - a.y()); break;
                default: t = (r.bottom() - a.y()) / (b.y() - a.y()); break;
            }
            return a + (b - a) * t;
        };
        out.clear();
        out.reserve(poly.size());
        // Starting from the last point cuts the closing side, last to first, like the others. The
        // loop's isEmpty test keeps last() from being called once an edge has removed everything.
        QPointF prev = poly.last();
        bool prevIn = inside(prev);
        for (const QPointF& cur : poly) {
            const bool curIn = inside(cur);
            if (curIn) {
                if (!prevIn) out << cross(prev, cur);
                out << cur;
            } else if (prevIn) {
                out << cross(prev, cur);
            }
            prev = cur;
            prevIn = curIn;
        }
        std::swap(poly, out);
    }
    return poly;
}

// A polyline cut to the rectangle (Liang-Barsky for each segment): the pieces inside, so a route that
// runs far beyond the view is never stroked out there.
std::vector<QPolygonF> clippedLine(const QPolygonF& line, const QRectF& r) {
    std::vector<QPolygonF> out;
    QPolygonF piece;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QPointF a = line[i - 1], b = line[i];
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        double t0 = 0, t1 = 1;
        bool visible = true;
        // A negative p heads in across that edge and may raise t0; a positive one heads out and
        // may lower t1. For a.x = -20, b.x = 20 and a left edge at -10, p = -40 and q = -10 give
        // t0 = 0.25, which is x = -10.
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
        for (int k = 0; k < 4 && visible; ++k) {
            // Parallel to this edge there is no crossing to compute, and dividing would be by
            // zero. The segment is dropped if it lies outside, else left to the other edges.
            if (p[k] == 0) {
                if (q[k] < 0) visible = false;
            } else {
                const double t = q[k] / p[k];
                if (p[k] < 0) t0 = std::max(t0, t);
                else t1 = std::min(t1, t);
                if (t0 > t1) visible = false;
            }
        }
        if (!visible) {
            if (piece.size() >= 2) out.push_back(piece);
            piece.clear();
            continue;
        }
        const QPointF from = a + QPointF(dx, dy) * t0, to = a + QPointF(dx, dy) * t1;
        // A piece goes on while the new start equals its end. A segment that comes back in from
        // outside starts at the rectangle's border instead and opens a new piece; joining the two
        // would stroke a line the route does not have.
        if (piece.isEmpty() || piece.last() != from) {
            if (piece.size() >= 2) out.push_back(piece);
            piece.clear();
            piece << from;
        }
        piece << to;
    }
    if (piece.size() >= 2) out.push_back(piece);
    return out;
}

// Each copy of a line a whole turn east or west that the view sees.
template <class F>
void forEachCopy(const View& v, const GeoLine& l, F&& draw) {
    // More than one shift can pass when the view is wide. For a view from 129.6 to 210.4, a line
    // from -179 to -170 fails with 0 but passes with 360, as 181 to 190.
    for (const double shift : {-720.0, -360.0, 0.0, 360.0, 720.0})
        if (v.sees(l, shift)) draw(shift);
}

// Each outline is filled by itself and cuts no hole into another, so an island in a lake has to be
// painted as land after the lake.
void paintAreas(QPainter& p, const View& v, const std::vector<GeoLine>& lines, const QColor& fill,
                const QPen& outline) {
    p.setBrush(fill);
    p.setPen(outline);
    // The pen also strokes the sides that cutting adds along this rectangle. They lie 4 pixels
    // outside the picture, so they do not show as coast.
    const QRectF cut(-kMargin, -kMargin, v.w + 2 * kMargin, v.h + 2 * kMargin);
    QPolygonF poly;
    for (const GeoLine& l : lines) {
        // An outline smaller than a pixel or two would be a speck.
        if ((l.maxLon - l.minLon) * v.ppdX < 1.5 && (l.maxLat - l.minLat) * v.ppdY < 1.5) continue;
        forEachCopy(v, l, [&](double shift) {
            poly.clear();
            // The view in the line's own degrees. A run of points that lies wholly on one side of it is
            // drawn as its two ends joined along that side: the outline moves only outside the view, so
            // what it covers inside stays the same, and a far coast costs four points instead of 64.
            const double L = v.lonMin - shift, R = v.lonMax - shift, B = v.latMin, T = v.latMax;
            auto clamp = [&](const map::GeoPoint& g) {
                return v.at(std::clamp(double(g.lon), L, R), std::clamp(double(g.lat), B, T), shift);
            };
            const std::size_t n = l.points.size();
            // Stepping by kPiece - 1 makes neighbouring runs share a point: with 64 points to a
            // run they start at 0, 63, 126. The boxes in l.pieces must be built with the same
            // overlap, or a box would be tested for the wrong points.
            for (std::size_t k = 0, from = 0; k < l.pieces.size(); ++k, from += GeoLine::kPiece - 1) {
                const map::GeoBox& b = l.pieces[k];
                const std::size_t to = std::min(n, from + GeoLine::kPiece);
                const bool aside = b.maxLon < L || b.minLon > R || b.maxLat < B || b.minLat > T;
                const std::size_t first = k == 0 ? from : from + 1;  // runs share their end points
                if (aside && to - from >= 4) {
                    // The true end points stay around the clamped ones, so neighbouring runs still
                    // connect. A later run leaves out its start, which the run before has already
                    // added.
                    if (first == from) poly << v.at(l.points[from].lon, l.points[from].lat, shift);
                    // For a run left of the view both longitudes become L, which projects to x =
                    // -4, the border of `cut`. The joining side therefore stays out of the
                    // picture.
                    poly << clamp(l.points[from]) << clamp(l.points[to - 1]);
                    poly << v.at(l.points[to - 1].lon, l.points[to - 1].lat, shift);
                } else {
                    for (std::size_t i = first; i < to; ++i)
                        poly << v.at(l.points[i].lon, l.points[i].lat, shift);
                }
            }
            const QPolygonF c = clipped(poly, cut);
            if (c.size() >= 3) p.drawPolygon(c);
        });
    }
}

void paintLines(QPainter& p, const View& v, const std::vector<GeoLine>& lines, const QPen& pen) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPolygonF poly;
    for (const GeoLine& l : lines) {
        forEachCopy(v, l, [&](double shift) {
            poly.clear();
            for (const map::GeoPoint& g : l.points)
                poly << v.at(g.lon, g.lat, shift);
            p.drawPolyline(poly);
        });
    }
}

void paintGraticule(QPainter& p, const GeoMap& m, const View& v) {
    static constexpr double steps[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 45};
    const double extent = v.h / v.ppdY;
    // The finest step that puts at most graticuleDensity() intervals into the view's height. For
    // 40 degrees and a density of 8, step 2 gives 20, too many, and step 5 gives 8 and is taken.
    // If none fits, 45 stays.
    double step = 45;
    for (const double s : steps)
        if (extent / s <= m.graticuleDensity()) {
            step = s;
            break;
        }
    QPen pen(styled(QColor(90, 120, 160, 70), m.mapStyle()), 1);
    p.setPen(pen);
    // Begins at the first multiple of the step in view: latMin = 12 and step 5 give ceil(2.4) * 5
    // = 15.
    for (double lat = std::ceil(std::max(v.latMin, -90.0) / step) * step; lat <= std::min(v.latMax, 90.0);
         lat += step) {
        const double y = v.at(0, lat, 0).y();
        p.drawLine(QPointF(0, y), QPointF(v.w, y));
    }
    const double top = std::max(0.0, v.at(0, 90, 0).y()), bottom = std::min(v.h, v.at(0, -90, 0).y());
    for (double lon = std::ceil(v.lonMin / step) * step; lon <= v.lonMax; lon += step) {
        const double x = v.at(lon, 0, 0).x();
        p.drawLine(QPointF(x, top), QPointF(x, bottom));
    }
}

QString unitName(const GeoMap& m) {
    return m.units() == map::Units::Kilometres ? QStringLiteral("km") : QStringLiteral("mi");
}

// Rounds to the nearest of eight directions; % 8 brings the last half sector back to north, as 350
// / 45 rounds to 8 and then 0. The bearing must not be negative by half a sector or more, since %
// would keep the sign and index before the array.
QString compass(double bearing) {
    static const char* names[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    return QLatin1String(names[int(std::lround(bearing / 45.0)) % 8]);
}

// The itinerary's lines: the title, one per leg, the total.
QStringList itineraryLines(const GeoMap& m) {
    QStringList lines{QStringLiteral("Itinerary")};
    // Leg k runs from waypoint k to waypoint k + 1, so there must be one waypoint more than there
    // are legs.
    for (std::size_t k = 0; k < m.legs().size(); ++k) {
        const map::RouteLeg& leg = m.legs()[k];
        lines << QStringLiteral("%1. %2 to %3: %4 %5 %6")
                     .arg(k + 1)
                     .arg(QString::fromStdString(m.waypoints()[k].name),
                          QString::fromStdString(m.waypoints()[k + 1].name))
                     .arg(leg.distance, 0, 'f', 1)
                     .arg(unitName(m), compass(leg.bearing));
    }
    lines << QStringLiteral("Total: %1 %2").arg(m.routeDistance(), 0, 'f', 1).arg(unitName(m));
    return lines;
}

// Has to enclose what paintObjects draws for a pin: the highlight circle of radius 18, the
// selection square and, with the balloon open, the name box. That box ends 26 pixels plus the text
// width right of the pin, this one 30 before the final margin.
QRectF pinRect(const GeoMap& m, const map::Pushpin& pin, const QFontMetrics& fm) {
    const double x = m.locationToX(pin.location), y = m.locationToY(pin.location);
    QRectF r(x - 20, y - 20, 40, 40);
    if (pin.balloonState == 1)
        r = r.united(QRectF(x + 14, y - fm.height(), fm.horizontalAdvance(QString::fromStdString(pin.name)) + 16,
                            fm.height() * 2));
    return r.adjusted(-2, -2, 2, 2);
}

// The route as drawn: each leg sampled along its great circle, cut where it runs off one edge of the
// world and on at the other.
std::vector<QPolygonF> routeLines(const GeoMap& m) {
    std::vector<QPolygonF> out;
    for (const map::RouteLeg& leg : m.legs()) {
        const double angle = map::centralAngle(leg.from, leg.to) * 180 / map::kPi;
        // About two samples per degree: 10 degrees give 20 segments, a very short leg still gets
        // 1, and beyond 128 degrees the count stays at 256.
        const int n = std::clamp(int(angle * 2), 1, 256);
        QPolygonF line;
        double lastX = 0;
        for (int k = 0; k <= n; ++k) {
            const map::Location l = map::interpolate(leg.from, leg.to, double(k) / n);
            const QPointF pt(m.locationToX(l), m.locationToY(l));
            // A jump of more than half a turn between neighbouring samples means the line left one
            // edge of the world and came in at the other. The half width alone would not do:
            // zoomed in to 2000 pixels per degree, an ordinary half-degree step is already 1000
            // pixels.
            if (!line.isEmpty() && std::fabs(pt.x() - lastX) > m.width() / 2.0 &&
                std::fabs(pt.x() - lastX) > 180 * m.pixelsPerDegreeX()) {
                out.push_back(line);
                line.clear();
            }
            line << pt;
            lastX = pt.x();
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace

QRectF MapPainter::northMarkRect(const GeoMap& m) {
    return QRectF(m.width() - 56, 4, 50, 20);
}

QRectF MapPainter::itineraryRect(const GeoMap& m, const QFontMetrics& fm, double clearTop) {
    const QStringList lines = itineraryLines(m);
    double w = 0;
    for (const QString& l : lines)
        w = std::max(w, double(fm.horizontalAdvance(l)));
    w = std::min(w + 12, std::max(0.0, m.width() - 12.0));
    // Six pixels below whichever reaches lower, the north mark or the bars: with clearTop = 0 that
    // is 24 + 6 = 30. The 12 added to width and height is the 6-pixel padding paintObjects uses on
    // each side.
    const double top = std::max(northMarkRect(m).bottom(), clearTop) + 6;
    return QRectF(m.width() - w - 6, top, w, lines.size() * fm.height() + 12);
}

QColor MapPainter::seaColour(int style) {
    return styled(QColor(166, 198, 230), style);
}

QColor MapPainter::landColour(int style) {
    return styled(QColor(240, 236, 222), style);
}

QColor MapPainter::borderColour(int style) {
    return styled(QColor(170, 120, 170), style);
}

// Later layers cover earlier ones, so the order of the calls is the order of the map: sea, land,
// glaciers, lakes, their islands, rivers, borders, the polar bands and last the graticule.
// Antialiasing is left switched off on the painter.
void MapPainter::paintBackground(QPainter& p, const GeoMap& m, const map::WorldData* world) {
    const View v(m);
    const int style = m.mapStyle();
    p.fillRect(QRectF(0, 0, v.w, v.h), seaColour(style));
    // Without smoothing: the background is large areas and hairlines, which the rasteriser fills several
    // times faster without coverage sums; the objects above it are drawn smooth.
    p.setRenderHint(QPainter::Antialiasing, false);
    if (world) {
        // The detail is chosen by how many degrees of latitude one pixel spans.
        const std::size_t level = map::WorldData::levelFor(1.0 / v.ppdY);
        const QPen coast(styled(QColor(110, 140, 170), style), 1);
        paintAreas(p, v, world->lines(Feature::Land, level), landColour(style), coast);
        if (m.layerVisible("Glaciers"))
            paintAreas(p, v, world->lines(Feature::Glacier, level), styled(QColor(252, 252, 255), style),
                       QPen(Qt::NoPen));
        if (m.layerVisible("Lakes")) {
            paintAreas(p, v, world->lines(Feature::Lake, level), seaColour(style), coast);
            paintAreas(p, v, world->lines(Feature::LakeIsland, level), landColour(style), coast);
        }
        if (m.layerVisible("Rivers"))
            paintLines(p, v, world->lines(Feature::River, level), QPen(styled(QColor(120, 165, 215), style), 1));
        if (m.layerVisible("Borders"))
            paintLines(p, v, world->lines(Feature::Border, level), QPen(borderColour(style), 1));
    }
    // Beyond the poles: no world there.
    const double north = v.at(0, 90, 0).y(), south = v.at(0, -90, 0).y();
    if (north > 0) p.fillRect(QRectF(0, 0, v.w, north), styled(QColor(200, 200, 200), style));
    if (south < v.h) p.fillRect(QRectF(0, south, v.w, v.h - south), styled(QColor(200, 200, 200), style));
    paintGraticule(p, m, v);
}

// Codes not listed, kSymbolNoHeading among them, give no heading; paintSymbol then tells that one
// apart from the rest by its own test.
std::optional<int> MapPainter::symbolHeading(int symbol) {
    switch (symbol) {
        case 120: return 0;
        case 128: return 45;
        case 123: return 90;
        case 130: return 135;
        case 121: return 180;
        case 131: return 225;
        case 122: return 270;
        case 129: return 315;
        default: return std::nullopt;
    }
}

void MapPainter::paintSymbol(QPainter& p, QPointF at, int symbol) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(at);
    if (const std::optional<int> heading = symbolHeading(symbol)) {
        // The arrow is defined pointing up. With y growing downwards a positive angle turns
        // clockwise, so 90 brings the tip from (0, -14) to (14, 0), east. save and restore keep
        // the shift and turn away from the next pin.
        p.rotate(*heading);
        const QPolygonF arrow{{0, -14}, {10, 10}, {0, 4}, {-10, 10}};
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(arrowColour());
        p.drawPolygon(arrow);
    } else if (symbol == kSymbolNoHeading) {
        p.setPen(QPen(QColor(60, 60, 60), 2));
        p.setBrush(QColor(150, 150, 150));
        p.drawEllipse(QPointF(0, 0), 7, 7);
    } else {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(210, 30, 30));
        p.drawEllipse(QPointF(0, 0), 6, 6);
    }
    p.restore();
}

void MapPainter::paintObjects(QPainter& p, const GeoMap& m, double clearTop) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics fm = p.fontMetrics();
    // The route.
    if (m.routeCalculated()) {
        QPen pen(QColor(200, 0, 160, 190), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The cut lies 10 pixels outside the map, farther than half the pen's width of 5, so the
        // round caps at cut ends stay hidden.
        const QRectF view(-10, -10, m.width() + 20, m.height() + 20);
        for (const QPolygonF& line : routeLines(m))
            for (const QPolygonF& piece : clippedLine(line, view))
                p.drawPolyline(piece);
    }
    for (std::size_t k = 0; k < m.waypoints().size(); ++k) {
        const map::Location& l = m.waypoints()[k].location;
        // A lone waypoint counts as the start, not the end, and is drawn green.
        const bool last = k + 1 == m.waypoints().size() && k > 0;
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(k == 0 ? QColor(0, 150, 60) : last ? QColor(200, 30, 30) : QColor(230, 160, 0));
        p.drawEllipse(QPointF(m.locationToX(l), m.locationToY(l)), 6, 6);
    }
    // The pushpins, the vehicle's among them.
    for (const map::Pushpin& pin : m.pushpins()) {
        const QPointF at(m.locationToX(pin.location), m.locationToY(pin.location));
        if (pin.highlighted) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 220, 0, 110));
            p.drawEllipse(at, 18, 18);
        }
        paintSymbol(p, at, pin.symbol);
        if (m.selection() == pin.id) {
            p.setPen(QPen(Qt::black, 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(at.x() - 16, at.y() - 16, 32, 32));
        }
        if (pin.balloonState == 1) {
            const QString name = QString::fromStdString(pin.name);
            const QRectF box(at.x() + 16, at.y() - fm.height() / 2.0 - 3, fm.horizontalAdvance(name) + 10,
                             fm.height() + 6);
            p.setPen(QPen(QColor(80, 80, 80)));
            p.setBrush(QColor(255, 255, 225));
            p.drawRect(box);
            p.setPen(Qt::black);
            p.drawText(box, Qt::AlignCenter, name);
        }
    }
    // The itinerary.
    if (m.itineraryVisible && m.routeCalculated()) {
        const QRectF r = itineraryRect(m, fm, clearTop);
        p.setPen(QPen(QColor(90, 90, 90)));
        p.setBrush(QColor(255, 255, 255, 225));
        p.drawRect(r);
        p.setPen(Qt::black);
        // drawText at a point takes the baseline, not the top of the text, hence the ascent.
        double y = r.top() + 6 + fm.ascent();
        for (const QString& line : itineraryLines(m)) {
            p.drawText(QPointF(r.left() + 6, y), line);
            y += fm.height();
        }
    }
    // The scale bar, bottom left: a round distance about 100 pixels long.
    {
        const double perPixel = m.altitude() / m.height();
        const double target = perPixel * 100;
        // The largest of 1, 2 or 5 times a power of ten not above the target. An altitude of 3000
        // over 500 pixels is 6 per pixel, target 600, so the bar reads 500 and is 83 pixels long.
        // The factor 10 matters only if rounding makes `mag` one power too small. The altitude
        // must be above zero for the logarithm.
        const double mag = std::pow(10, std::floor(std::log10(target)));
        double len = mag;
        for (const double f : {2.0, 5.0, 10.0})
            if (mag * f <= target) len = mag * f;
        const double px = len / perPixel;
        const double y = m.height() - 12;
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(10, y), QPointF(10 + px, y));
        p.drawLine(QPointF(10, y - 4), QPointF(10, y));
        p.drawLine(QPointF(10 + px, y - 4), QPointF(10 + px, y));
        p.drawText(QPointF(14, y - 5), QStringLiteral("%1 %2").arg(len, 0, 'g', 6).arg(unitName(m)));
    }
    // The north mark, top right (within northMarkRect).
    {
        const QPointF c(m.width() - 16, 14);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF{{c.x(), c.y() - 9}, {c.x() + 5, c.y() + 4}, {c.x() - 5, c.y() + 4}});
        p.drawText(QRectF(c.x() - 40, c.y() - 10, 28, 20), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("N"));
    }
}

// Describes the map as it is now: the old place of a moved pin is covered only by a region taken
// before the move. The scale bar and north mark are left out, as neither depends on pins,
// waypoints or the route.
QRegion MapPainter::objectsRegion(const GeoMap& m, const QFontMetrics& fm, double clearTop) {
    QRegion r;
    for (const map::Pushpin& pin : m.pushpins())
        r += pinRect(m, pin, fm).toAlignedRect();
    for (const map::RouteWaypoint& w : m.waypoints()) {
        const double x = m.locationToX(w.location), y = m.locationToY(w.location);
        r += QRectF(x - 9, y - 9, 18, 18).toAlignedRect();
    }
    if (m.routeCalculated()) {
        // The whole bounding box of each line counts, so a long diagonal leg marks far more than
        // its stroke. The 4 pixels allow for half the pen's width.
        for (const QPolygonF& line : routeLines(m))
            r += line.boundingRect().adjusted(-4, -4, 4, 4).toAlignedRect();
        if (m.itineraryVisible) r += itineraryRect(m, fm, clearTop).adjusted(-1, -1, 1, 1).toAlignedRect();
    }
    return r & QRect(0, 0, m.width(), m.height());
}

}  // namespace tarvik::ui
