#include "position/tripstats.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/greatcircle.h"
#include "core/guard.h"
#include "core/numbers.h"

namespace tarvik {

namespace {

// The reports' distances are measured with this ten-digit value of pi, not the full-precision constant.
constexpr double kPi = 3.141592654;
constexpr double kCap = 65535.0;

void addChecked(std::int32_t& field, std::int32_t value) {
    const std::int64_t sum = std::int64_t(field) + value;
    if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
        return;
    field = static_cast<std::int32_t>(sum);
}

void appendLong(Bytes& out, std::uint8_t tag, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);  // a negative value goes out in two's complement
    out.push_back(tag);
    out.push_back(4);
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

double roundHalfUp(double v) {
    return std::floor(v + 0.5);
}

std::int32_t calcDist(double lat1, double lon1, double lat2, double lon2, EventLog& log) {
    if (lat1 == lat2 && lon1 == lon2) return 0;
    double length = 0;
    guarded(log, "calcDist", [&] {
        if (!std::isfinite(lat1) || !std::isfinite(lon1) || !std::isfinite(lat2) || !std::isfinite(lon2))
            throw std::domain_error("Invalid position");
        const double a = haversine(lat1, lon1, lat2, lon2, kPi / 180.0);
        double c = 0;
        if (a >= 1.0)
            c = kPi;  // opposite points, or rounding just above 1
        else if (a > 0.0)
            c = 2.0 * std::atan(std::sqrt(a) / std::sqrt(1.0 - a));
        length = c * kEarthRadiusMetres;
    });
    if (length > kCap) length = kCap;
    return static_cast<std::int32_t>(roundHalfUp(length));
}

void snapTripStats(TripStats& live, TripStats& target) {
    target = live;
    live = TripStats{};
}

void addTripStats(TripStats& live, const TripStats& snapshot) {
    addChecked(live.movingSeconds, snapshot.movingSeconds);
    if (snapshot.maxSpeed > live.maxSpeed) live.maxSpeed = snapshot.maxSpeed;
    addChecked(live.distance, snapshot.distance);
    addChecked(live.overspeedSeconds, snapshot.overspeedSeconds);
    addChecked(live.totalSeconds, snapshot.totalSeconds);
}

Bytes encodeTripStats(const TripStats& stats) {
    Bytes out;
    appendTripStats(out, stats);
    return out;
}

void appendTripStats(Bytes& out, const TripStats& stats) {
    out.reserve(out.size() + 21);
    // Tenths of a mile with the exact mile, miles per hour with 1.609: both as the server expects them.
    appendLong(out, 1, static_cast<std::int32_t>(roundHalfEven(stats.distance / 1.609344)));
    appendLong(out, 4, stats.movingSeconds);
    appendLong(out, 9, stats.overspeedSeconds);
    const double mph = roundHalfEven(stats.maxSpeed * 1.852 / 1.609);
    out.push_back(10);
    out.push_back(1);
    out.push_back(mph >= 256.0 ? 255 : static_cast<std::uint8_t>(static_cast<std::int32_t>(mph) & 0xFF));
}

}  // namespace tarvik
