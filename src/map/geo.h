#pragma once

// Places on the earth and the sums the moving map does with them: the great-circle distance on a sphere,
// the units of distance, and the arc cosine and position finder with which a clicked map location becomes
// a latitude and longitude again. Plain arithmetic.

#include <functional>
#include <optional>

#include "core/greatcircle.h"

namespace tarvik::map {

// Degrees, south and west negative; altitude in the map's unit (the vertical ground extent of a view).
struct Location {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    bool operator==(const Location&) const = default;
};

enum class Units { Miles = 0, Kilometres = 1 };

inline constexpr double kEarthRadiusKm = kEarthRadiusMetres / 1000;  // the map's sphere
inline constexpr double kKmPerMile = 1.609344;                       // statute mile
inline constexpr double kPi = 3.14159265358979323846;

double toKm(double value, Units u);
double fromKm(double km, Units u);

// The central angle between two places, in radians (haversine form: exact for short distances too).
double centralAngle(const Location& a, const Location& b);
// The surface distance on the map's sphere in the given unit: proportional to the central angle.
double surfaceDistance(const Location& a, const Location& b, Units u);
// The initial bearing from a to b along the great circle, degrees 0..360 (0 north, 90 east).
double initialBearing(const Location& a, const Location& b);
// The point a fraction t (0..1) of the way from a to b along the great circle.
Location interpolate(const Location& a, const Location& b, double t);
// A longitude brought into [-180, 180).
double wrapLongitude(double lon);

// The arc cosine in radians in the old two-arctangent form: 0 for x = 1, and 0 where the form fails
// (x below -1 or above 1, or exactly -1, where it divides by zero).
double arcCos(double x);

// Finds the latitude and longitude of a map location from surface distances alone: to the north pole for
// the latitude, to the point of the same latitude on the prime meridian for the longitude's size, and to
// (0, -90) for its sign. The reference places and the pole-to-pole distance are made at the first call.
class PositionFinder {
public:
    using Distance = std::function<double(const Location&, const Location&)>;
    struct LatLon {
        double latitude = 0, longitude = 0;
    };
    // `distance` raises on failure; the finder lets the failure through.
    LatLon find(const Location& p, const Distance& distance);
    bool prepared() const { return prepared_; }

private:
    bool prepared_ = false;
    Location north_{90, 0, 0}, west_{0, -90, 0};
    double poleToPole_ = 0, halfPoleToPole_ = 0;
    static constexpr double kPiOld = 3.14159265358979;  // the constant the sums have always used
};

}  // namespace tarvik::map
