// Arbitrary bytes as a map file: the reader either refuses them (MapFileError) or gives a map within its
// limits whose text reads back to the same text; nothing else escapes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "map/mapfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik::map;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    try {
        const GeoMap m = parseMapFile(in);
        if (m.pushpins().size() > GeoMap::kMaxPushpins || m.dataSetCount() > GeoMap::kMaxDataSets ||
            m.waypointCount() > GeoMap::kMaxWaypoints)
            std::abort();
        const double lat = m.centre().latitude;
        if (!(lat >= -90 && lat <= 90) || !(m.altitudeKm() >= GeoMap::kMinAltitudeKm)) std::abort();
        for (const Pushpin& p : m.pushpins())
            if (!std::isfinite(p.location.latitude) || std::fabs(p.location.latitude) > 90) std::abort();
        const std::string text = mapFileText(m);
        if (mapFileText(parseMapFile(text)) != text) std::abort();
    } catch (const MapFileError&) {
    }
    return 0;
}
