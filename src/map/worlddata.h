#pragma once

// The world's background for the map: land, lakes, glaciers, rivers and borders from the public-domain
// vector files of Debian's marble-qt-data (/usr/share/marble/data/mwdbii/*.PNT: little-endian int16
// triples code, latitude, longitude in arc-minutes; a code above 1000 starts a new line). Every line is
// kept at several levels of detail, simplified (Douglas-Peucker) to a tolerance in degrees, so a view
// draws no more points than it can show: the level for a view is the coarsest whose tolerance stays
// within about a pixel.
//
// Longitudes are unwrapped along each line (no jump of more than 180 degrees between neighbours), so a
// line that crosses the date line runs on beyond +-180; a closed outline around a pole (Antarctica) is
// closed along the pole. The reader is defensive: a file that breaks the format is refused whole
// (PntError) and leaves the other layers alone.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::map {

class PntError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GeoPoint {
    float lon = 0, lat = 0;  // degrees
};

struct GeoBox {
    float minLon = 0, maxLon = 0, minLat = 0, maxLat = 0;
};

struct GeoLine {
    static constexpr std::size_t kPiece = 64;
    std::vector<GeoPoint> points;
    float minLon = 0, maxLon = 0, minLat = 0, maxLat = 0;
    // The bounds of each run of kPiece points (the last shares its first point with the next run), so a
    // view can pass over the runs it does not see.
    std::vector<GeoBox> pieces;
    void bound();
};

enum class Feature { Land, Lake, LakeIsland, Glacier, River, Border, Count };

// Lines from one PNT file: `closed` outlines (areas) or open lines. At most kMaxPoints points.
std::vector<GeoLine> parsePnt(std::string_view bytes, bool closed);
inline constexpr std::size_t kMaxPntPoints = 2'000'000;

// A line simplified so no point left out lies further than `tolerance` degrees from it.
std::vector<GeoPoint> simplify(const std::vector<GeoPoint>& points, double tolerance);

class WorldData {
public:
    static constexpr std::array<double, 5> kTolerance{0.0, 0.03, 0.1, 0.25, 0.6};  // degrees, by level
    static constexpr std::size_t kLevels = kTolerance.size();
    static constexpr std::size_t kChunk = 128;  // open lines are cut into pieces of this many points

    // Reads the files of `folder` that exist; returns the names of those that could not be read, with
    // the reason.
    std::vector<std::string> load(const std::string& folder);
    // Takes one layer's lines (from parsePnt) and builds its levels.
    void add(Feature f, std::vector<GeoLine> lines);

    // The level to draw at `degreesPerPixel`: the coarsest whose tolerance is at most 1.5 pixels.
    static std::size_t levelFor(double degreesPerPixel);
    const std::vector<GeoLine>& lines(Feature f, std::size_t level) const {
        return levels_[std::size_t(f)][level];
    }
    std::size_t pointCount(std::size_t level) const;
    bool empty() const { return pointCount(0) == 0; }

private:
    std::array<std::array<std::vector<GeoLine>, kLevels>, std::size_t(Feature::Count)> levels_;
};

}  // namespace tarvik::map
