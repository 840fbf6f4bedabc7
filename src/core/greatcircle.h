#pragma once

// The earth as a sphere: the one radius the reports' distances and the moving map use, and the haversine
// both compute their great-circle distances from.

namespace tarvik {

inline constexpr double kEarthRadiusMetres = 6371000.0;

// The haversine of the central angle between two places (degrees, south and west negative):
// sin²(Δφ/2) + cos φ1 · cos φ2 · sin²(Δλ/2), with the angles turned into radians by `radiansPerDegree`
// (the reports measure with a ten-digit pi, the map with the full one). 0 for the same place, 1 for
// opposite places; rounding can take it a little beyond either end.
double haversine(double lat1, double lon1, double lat2, double lon2, double radiansPerDegree);

}  // namespace tarvik
