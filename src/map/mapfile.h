#pragma once

// The map file (Tarvik.ptm): the open map as JSON text, read and written with nlohmann-json. Reading is
// defensive: a file larger than kMaxMapFileSize, text that is not JSON within the reader's limits (nesting,
// number of values, text length, members of an object, no key twice), another format or version, a value
// of the wrong type or out of range, or more objects than the map holds all raise MapFileError, and
// nothing of such a file is taken. Writing puts the members in the order below, two spaces of indent a
// level, whole numbers without a fraction and other numbers in a form that reads back exactly.
//
//   { "format": "Tarvik map", "version": 1, "units": "km" | "miles",
//     "view": { "latitude": deg, "longitude": deg, "altitudeKm": km },
//     "mapStyle": 0, "graticuleDensity": 6, "paneState": 3, "itineraryVisible": false,
//     "layers": [ { "name": "Rivers", "visible": false }, ... ],
//     "dataSets": [ { "name": "My Location", "symbol": 67 }, ... ],
//     "pushpins": [ { "name": text, "latitude": deg, "longitude": deg, "symbol": n,
//                     "dataSet": 1-based index or 0, "balloonState": 0 | 1, "highlighted": bool }, ... ],
//     "route": { "waypoints": [ { "name": text, "latitude": deg, "longitude": deg, "altitude": a }, ... ],
//                "calculated": bool } }

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "map/geomap.h"

namespace tarvik::map {

inline constexpr std::size_t kMaxMapFileSize = 4 * 1024 * 1024;

class MapFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string mapFileText(const GeoMap& map);
GeoMap parseMapFile(std::string_view text);

// The file at `path`: read whole (at most kMaxMapFileSize bytes) and parsed; or written through a
// temporary file renamed over it, so a failed save leaves the old file whole. Both raise MapFileError
// with the reason.
GeoMap loadMapFile(const std::string& path);
void saveMapFile(const GeoMap& map, const std::string& path);

}  // namespace tarvik::map
