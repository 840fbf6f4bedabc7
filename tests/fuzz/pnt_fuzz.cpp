// Arbitrary bytes as a marble-qt-data PNT file: the reader refuses them (PntError) or gives lines on the
// globe whose longitudes never jump by more than half a turn, and every level of detail builds from them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "map/worlddata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik::map;
    if (size < 1) return 0;
    const bool closed = data[0] & 1;
    const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        std::vector<GeoLine> lines = parsePnt(in, closed);
        for (const GeoLine& l : lines) {
            for (std::size_t i = 0; i < l.points.size(); ++i) {
                const GeoPoint& p = l.points[i];
                if (!(p.lat >= -90 && p.lat <= 90) || !std::isfinite(p.lon)) std::abort();
                if (i > 0 && std::fabs(p.lon - l.points[i - 1].lon) > 180.001f && p.lat != -90 && p.lat != 90 &&
                    l.points[i - 1].lat != -90 && l.points[i - 1].lat != 90)
                    std::abort();
                if (p.lon < l.minLon || p.lon > l.maxLon || p.lat < l.minLat || p.lat > l.maxLat) std::abort();
            }
        }
        WorldData w;
        w.add(closed ? Feature::Land : Feature::River, std::move(lines));
        for (std::size_t level = 1; level < WorldData::kLevels; ++level)
            if (w.pointCount(level) > w.pointCount(0)) std::abort();
    } catch (const PntError&) {
    }
    return 0;
}
