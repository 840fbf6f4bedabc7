#include "link/report.h"

#include <cmath>

namespace tarvik {
namespace {

// The integer part of a double, saturated: NaN gives 0, values beyond the 32-bit range its limits.
std::int64_t truncSaturated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483648LL;
    return static_cast<std::int64_t>(std::trunc(v));
}

std::uint32_t field(std::int64_t v) {
    return static_cast<std::uint32_t>(v);  // modular: only the low bits are ever written
}

}  // namespace

void addBits(Bytes& data, std::int32_t& bitCursor, std::int32_t width, std::uint32_t value) {
    while (width > 0) {
        std::int32_t o = bitCursor % 8;
        std::int32_t room = 8 - o;
        if (o == 0) data.push_back(0);
        std::size_t at = static_cast<std::size_t>(bitCursor / 8);
        std::int32_t n = width <= room ? width : room;
        std::uint32_t bits = value & ((1u << n) - 1u);
        data[at] = static_cast<std::uint8_t>(data[at] + (bits << o));
        bitCursor += n;
        width -= n;
        value >>= n;
    }
}

Coordinate splitCoordinate(double signedDegrees) {
    Coordinate c;
    double a = std::fabs(signedDegrees);
    double degrees = std::trunc(a);
    double m = (a - degrees) * 60.0;
    double minutes = std::trunc(m);
    c.degrees = truncSaturated(degrees);
    c.minutes = truncSaturated(minutes);
    c.thousandths = truncSaturated((m - minutes) * 1000.0);
    c.southOrWest = !(signedDegrees > 0);
    return c;
}

bool addReportFields(Bytes& data, std::int32_t type, std::int32_t eventCode, const GpsFix& fix) {
    using namespace reportbits;
    bool validPosition = false;
    std::int32_t cursor = static_cast<std::int32_t>(data.size()) * 8;
    if (type & Event) addBits(data, cursor, 8, field(eventCode));
    if (type & Position) {
        addBits(data, cursor, 1, fix.valid ? 1 : 0);
        Coordinate lat = splitCoordinate(fix.latitude);
        addBits(data, cursor, 7, field(lat.degrees));
        addBits(data, cursor, 6, field(lat.minutes));
        addBits(data, cursor, 10, field(lat.thousandths));
        addBits(data, cursor, 1, lat.southOrWest ? 1 : 0);
        Coordinate lon = splitCoordinate(fix.longitude);
        addBits(data, cursor, 8, field(lon.degrees));
        addBits(data, cursor, 6, field(lon.minutes));
        addBits(data, cursor, 10, field(lon.thousandths));
        addBits(data, cursor, 1, lon.southOrWest ? 1 : 0);
        validPosition = fix.valid;
    }
    if (type & (Date | Time)) {
        DateTime::Parts p = fix.fixTime.parts();
        if (type & Date) {
            addBits(data, cursor, 5, field(p.day));
            addBits(data, cursor, 4, field(p.month));
            addBits(data, cursor, 7, field(((p.year % 100) + 100) % 100));
        }
        if (type & Time) {
            addBits(data, cursor, 5, field(p.hour));
            addBits(data, cursor, 6, field(p.minute));
            addBits(data, cursor, 6, field(p.second));
        }
    }
    if (type & Speed) {
        addBits(data, cursor, 7, field(fix.speed));
        addBits(data, cursor, 3, field(fix.sector));
    }
    if (type & Heading) {
        addBits(data, cursor, 9, field(fix.heading));
        addBits(data, cursor, 1, 1);
        addBits(data, cursor, 1, 0);
    }
    return validPosition;
}

}  // namespace tarvik
