#include "position/gpsemulation.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "position/nmea.h"

namespace tarvik {

namespace {

// A value rounded to `decimals` places, a half away from zero, written with exactly that many.
std::string fixed(double v, int decimals, int minWidth = 0) {
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(v * scale) / scale;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%0*.*f", minWidth, decimals, r == 0 ? 0.0 : r);
    return buf;
}

// The shortest decimal text of a number: 15, not 15.0; 2.5 stays 2.5.
std::string plain(double v) {
    if (v == 0) v = 0;  // no "-0"
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string twoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

}  // namespace

std::string emulatedCoordinate(double degrees) {
    const double magnitude = std::fabs(degrees);
    const double whole = std::floor(magnitude);
    return plain(whole) + fixed((magnitude - whole) * 60.0, 4, 7);
}

std::string emulatedRmcBody(const EmulatedFix& f) {
    const DateTime::Parts u = f.utc.parts();
    std::string body = "GPRMC,";
    body += twoDigits(u.hour) + twoDigits(u.minute) + twoDigits(u.second) + ",";
    body += f.valid ? "A," : "V,";
    body += emulatedCoordinate(f.lat) + (f.lat >= 0 ? ",N," : ",S,");
    body += emulatedCoordinate(f.lon) + (f.lon >= 0 ? ",E," : ",W,");
    body += plain(f.speed) + ",";
    body += fixed(f.heading, 1) + ",";
    body += twoDigits(u.day) + twoDigits(u.month) + twoDigits(u.year) + ",,";
    return body;
}

std::string emulatedRmcSentence(const EmulatedFix& fix) {
    const std::string body = emulatedRmcBody(fix);
    char sum[4];
    std::snprintf(sum, sizeof sum, "%02X", nmeaChecksum(body));
    return "$" + body + "*" + sum;
}

double emulationStep(std::int32_t n) {
    std::int32_t factor = 1;
    for (std::int32_t i = 0; i < n && i < 30; ++i)
        factor *= 2;
    return factor * 0.0001;
}

}  // namespace tarvik
