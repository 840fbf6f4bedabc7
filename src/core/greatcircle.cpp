/*
 * Computes the haversine from which callers derive a distance.
 */
#include "core/greatcircle.h"

#include <cmath>

namespace tarvik {

double haversine(double lat1, double lon1, double lat2, double lon2, double radiansPerDegree) {
    const double phi1 = lat1 * radiansPerDegree, phi2 = lat2 * radiansPerDegree;
    const double dLat = phi2 - phi1;
    const double dLon = (lon2 - lon1) * radiansPerDegree;
    const double sLat = std::sin(dLat / 2), sLon = std::sin(dLon / 2);
    // Both sines are squared, so swapping the places or the sign of a difference changes nothing.
    return sLat * sLat + std::cos(phi1) * std::cos(phi2) * sLon * sLon;
}

}  // namespace tarvik
