/*
 * Does the spherical arithmetic of the map in degrees, radians and a chosen distance unit.
 * centralAngle is the base: surfaceDistance scales it by the radius and interpolate weights its
 * two end points with it. PositionFinder goes the other way and recovers a latitude and longitude
 * from distances supplied by the caller, keeping the pole-to-pole distance from its first call.
 */
#include "map/geo.h"

#include <cmath>
#include <stdexcept>

namespace tarvik::map {
namespace {

constexpr double kDeg = kPi / 180.0;

double radiusIn(Units u) {
    return fromKm(kEarthRadiusKm, u);
}

}  // namespace

double toKm(double value, Units u) {
    return u == Units::Miles ? value * kKmPerMile : value;
}

double fromKm(double km, Units u) {
    return u == Units::Miles ? km / kKmPerMile : km;
}

double centralAngle(const Location& a, const Location& b) {
    double h = haversine(a.latitude, a.longitude, b.latitude, b.longitude, kDeg);
    // Rounding can push h just past 1 for opposite points, where asin would return NaN.
    if (h > 1) h = 1;
    if (h < 0) h = 0;
    return 2 * std::asin(std::sqrt(h));
}

double surfaceDistance(const Location& a, const Location& b, Units u) {
    return centralAngle(a, b) * radiusIn(u);
}

double initialBearing(const Location& a, const Location& b) {
    const double p1 = a.latitude * kDeg, p2 = b.latitude * kDeg, dl = (b.longitude - a.longitude) * kDeg;
    const double y = std::sin(dl) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    double deg = std::atan2(y, x) / kDeg;
    // atan2 gives -180 to 180, so due west comes out as -90 and becomes 270.
    if (deg < 0) deg += 360;
    return deg;
}

Location interpolate(const Location& a, const Location& b, double t) {
    const double d = centralAngle(a, b);
    // Guards the divisions by sin(d) below. This path returns a with its altitude; the normal path
    // sets altitude to 0.
    if (d < 1e-12) return a;
    const double p1 = a.latitude * kDeg, l1 = a.longitude * kDeg;
    const double p2 = b.latitude * kDeg, l2 = b.longitude * kDeg;
    const double A = std::sin((1 - t) * d) / std::sin(d), B = std::sin(t * d) / std::sin(d);
    const double x = A * std::cos(p1) * std::cos(l1) + B * std::cos(p2) * std::cos(l2);
    const double y = A * std::cos(p1) * std::sin(l1) + B * std::cos(p2) * std::sin(l2);
    const double z = A * std::sin(p1) + B * std::sin(p2);
    return {std::atan2(z, std::sqrt(x * x + y * y)) / kDeg, std::atan2(y, x) / kDeg, 0};
}

double wrapLongitude(double lon) {
    if (lon >= -180.0 && lon < 180.0) return lon;  // exactly as given
    // 190 gives fmod(370, 360) - 180 = -170. fmod keeps the sign, so -190 leaves -10, which is
    // lifted to 350 and ends as 170.
    double r = std::fmod(lon + 180.0, 360.0);
    if (r < 0) r += 360.0;
    return r - 180.0;
}

double arcCos(double x) {
    if (x == 1) return 0;
    // atan(-x / sqrt(1 - x²)) + 2 atan(1): fails below -1 and above 1 (square root of a negative number)
    // and at -1 (division by zero); the result is then 0.
    const double q = 1 - x * x;
    // Written as a negation so that NaN is caught too.
    if (!(q > 0)) return 0;
    return std::atan(-x / std::sqrt(q)) + 2 * std::atan(1.0);
}

// The cached D divides later distances, so one finder must always be given the same distance unit.
PositionFinder::LatLon PositionFinder::find(const Location& p, const Distance& distance) {
    if (!prepared_) {
        const Location south{-90, 0, 0};
        poleToPole_ = distance(north_, south);
        // On failure prepared_ stays false, and the next call measures again.
        if (!(poleToPole_ > 0)) throw std::runtime_error("Invalid procedure call or argument");
        halfPoleToPole_ = poleToPole_ / 2;
        prepared_ = true;
    }
    const double D = poleToPole_;
    LatLon r;
    // A point half of D from the north pole gives 90 - 90 = 0, the equator.
    r.latitude = 90 - distance(north_, p) * 180 / D;
    const Location q{r.latitude, 0, 0};
    const double d = distance(q, p);
    const double phi = r.latitude / 180 * kPiOld;
    const double cp = std::cos(phi);
    if (cp * cp == 0) throw std::runtime_error("Division by zero");
    // The spherical law of cosines between P and Q, which share a latitude.
    const double c = (std::cos(2 * d * kPiOld / (2 * D)) - std::sin(phi) * std::sin(phi)) / (cp * cp);
    // Handled apart because arcCos returns 0 here, which would put the point on the prime
    // meridian.
    if (c <= -1) {
        r.longitude = 180;
    } else {
        r.longitude = arcCos(c) * 180 / kPiOld;
        // Half of D is a quarter of the circle. Longitude -30 on the equator lies 60 degrees from
        // (0, -90), under 90, so it is made negative.
        if (distance(west_, p) < halfPoleToPole_) r.longitude = -r.longitude;
    }
    return r;
}

}  // namespace tarvik::map
