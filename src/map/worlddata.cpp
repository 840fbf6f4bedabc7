#include "map/worlddata.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>

namespace tarvik::map {
namespace {

bool isClosedFeature(Feature f) {
    return f == Feature::Land || f == Feature::Lake || f == Feature::LakeIsland || f == Feature::Glacier;
}

double segmentDistance(const GeoPoint& p, const GeoPoint& a, const GeoPoint& b) {
    const double dx = double(b.lon) - a.lon, dy = double(b.lat) - a.lat;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((double(p.lon) - a.lon) * dx + (double(p.lat) - a.lat) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.lon + t * dx - p.lon, ey = a.lat + t * dy - p.lat;
    return std::sqrt(ex * ex + ey * ey);
}

// Cuts a long open line into pieces that share their end points, so a view draws only the pieces it
// sees.
std::vector<GeoLine> chunked(std::vector<GeoLine> lines) {
    std::vector<GeoLine> out;
    for (GeoLine& l : lines) {
        if (l.points.size() <= WorldData::kChunk) {
            out.push_back(std::move(l));
            continue;
        }
        for (std::size_t from = 0; from + 1 < l.points.size(); from += WorldData::kChunk - 1) {
            const std::size_t to = std::min(l.points.size(), from + WorldData::kChunk);
            GeoLine piece;
            piece.points.assign(l.points.begin() + std::ptrdiff_t(from), l.points.begin() + std::ptrdiff_t(to));
            piece.bound();
            out.push_back(std::move(piece));
        }
    }
    return out;
}

}  // namespace

void GeoLine::bound() {
    pieces.clear();
    if (points.empty()) return;
    for (std::size_t from = 0; from + 1 < points.size() || from == 0; from += kPiece - 1) {
        const std::size_t to = std::min(points.size(), from + kPiece);
        GeoBox b{points[from].lon, points[from].lon, points[from].lat, points[from].lat};
        for (std::size_t i = from; i < to; ++i) {
            b.minLon = std::min(b.minLon, points[i].lon);
            b.maxLon = std::max(b.maxLon, points[i].lon);
            b.minLat = std::min(b.minLat, points[i].lat);
            b.maxLat = std::max(b.maxLat, points[i].lat);
        }
        pieces.push_back(b);
        if (to == points.size()) break;
    }
    minLon = maxLon = points[0].lon;
    minLat = maxLat = points[0].lat;
    for (const GeoPoint& p : points) {
        minLon = std::min(minLon, p.lon);
        maxLon = std::max(maxLon, p.lon);
        minLat = std::min(minLat, p.lat);
        maxLat = std::max(maxLat, p.lat);
    }
}

std::vector<GeoLine> parsePnt(std::string_view bytes, bool closed) {
    if (bytes.size() % 6 != 0) throw PntError("length is not a whole number of records");
    if (bytes.size() / 6 > kMaxPntPoints) throw PntError("too many points");
    std::vector<GeoLine> lines;
    auto field = [&](std::size_t at) {
        const auto lo = static_cast<unsigned char>(bytes[at]), hi = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    };
    auto finish = [&] {
        if (lines.empty()) return;
        GeoLine& l = lines.back();
        if (closed && l.points.size() >= 3) {
            // An outline whose longitudes came round by a whole turn encloses a pole: close it along the
            // pole on the side it lies.
            const float drift = l.points.back().lon - l.points.front().lon;
            if (std::fabs(drift) > 180) {
                double sum = 0;
                for (const GeoPoint& p : l.points)
                    sum += p.lat;
                const float pole = sum < 0 ? -90.0f : 90.0f;
                const float last = l.points.back().lon, first = l.points.front().lon;
                l.points.push_back({last, pole});
                l.points.push_back({first, pole});
                l.points.push_back(l.points.front());
            }
        }
        l.bound();
    };
    for (std::size_t at = 0; at < bytes.size(); at += 6) {
        const int code = field(at), lat = field(at + 2), lon = field(at + 4);
        if (lat < -5400 || lat > 5400 || lon < -10800 || lon > 10800)
            throw PntError("coordinate out of range at record " + std::to_string(at / 6));
        if (code > 1000) {
            finish();
            lines.emplace_back();
        } else if (lines.empty()) {
            throw PntError("the first record does not start a line");
        }
        GeoPoint p{float(lon / 60.0), float(lat / 60.0)};
        std::vector<GeoPoint>& pts = lines.back().points;
        if (!pts.empty()) {
            const float prev = pts.back().lon;
            p.lon += 360.0f * std::round((prev - p.lon) / 360.0f);
            // A line may cross the date line, but not wind round the world again and again.
            if (std::fabs(p.lon) > 720) throw PntError("line winds round the world at record " + std::to_string(at / 6));
        }
        pts.push_back(p);
    }
    finish();
    std::erase_if(lines, [&](const GeoLine& l) { return l.points.size() < (closed ? 3u : 2u); });
    return lines;
}

std::vector<GeoPoint> simplify(const std::vector<GeoPoint>& pts, double tolerance) {
    if (pts.size() <= 2 || tolerance <= 0) return pts;
    std::vector<char> keep(pts.size(), 0);
    keep.front() = keep.back() = 1;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, pts.size() - 1}};
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        double worst = -1;
        std::size_t at = a;
        for (std::size_t i = a + 1; i < b; ++i) {
            const double d = segmentDistance(pts[i], pts[a], pts[b]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        if (worst > tolerance) {
            keep[at] = 1;
            stack.push_back({a, at});
            stack.push_back({at, b});
        }
    }
    std::vector<GeoPoint> out;
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (keep[i]) out.push_back(pts[i]);
    return out;
}

void WorldData::add(Feature f, std::vector<GeoLine> lines) {
    const bool closed = isClosedFeature(f);
    auto& levels = levels_[std::size_t(f)];
    for (std::size_t level = 0; level < kLevels; ++level) {
        const double tol = kTolerance[level];
        std::vector<GeoLine> out;
        for (const GeoLine& l : lines) {
            // Outlines smaller than the tolerance would be a speck: left out at that level.
            if (level > 0 && closed && l.maxLon - l.minLon < tol && l.maxLat - l.minLat < tol) continue;
            GeoLine s;
            s.points = simplify(l.points, tol);
            if (s.points.size() < (closed ? 4u : 2u)) continue;
            s.bound();
            out.push_back(std::move(s));
        }
        auto& dest = levels[level];
        if (!closed) out = chunked(std::move(out));
        dest.insert(dest.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
    }
}

std::size_t WorldData::levelFor(double degreesPerPixel) {
    std::size_t level = 0;
    for (std::size_t k = 0; k < kLevels; ++k)
        if (kTolerance[k] <= 1.5 * degreesPerPixel) level = k;
    return level;
}

std::size_t WorldData::pointCount(std::size_t level) const {
    std::size_t n = 0;
    for (const auto& f : levels_)
        for (const GeoLine& l : f[level])
            n += l.points.size();
    return n;
}

std::vector<std::string> WorldData::load(const std::string& folder) {
    struct File {
        const char* name;
        Feature feature;
    };
    static constexpr File files[] = {
        {"PCOAST.PNT", Feature::Land},          {"PISLAND.PNT", Feature::Land},
        {"PLAKE.PNT", Feature::Lake},           {"PLAKEISLAND.PNT", Feature::LakeIsland},
        {"PGLACIER.PNT", Feature::Glacier},     {"RIVER.PNT", Feature::River},
        {"PDIFFBORDER.PNT", Feature::Border},   {"PUSA48.DIFF.PNT", Feature::Border},
    };
    std::vector<std::string> failed;
    for (const File& f : files) {
        const std::string path = folder + "/" + f.name;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            failed.push_back(std::string(f.name) + " (not found)");
            continue;
        }
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0 || std::size_t(size) > kMaxPntPoints * 6) {
            failed.push_back(std::string(f.name) + " (too large)");
            continue;
        }
        in.seekg(0);
        std::string bytes(std::size_t(size), '\0');
        in.read(bytes.data(), size);
        try {
            add(f.feature, parsePnt(bytes, isClosedFeature(f.feature)));
        } catch (const PntError& e) {
            failed.push_back(std::string(f.name) + " (" + e.what() + ")");
        }
    }
    return failed;
}

}  // namespace tarvik::map
