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

// The fields of one report gathered least significant bit first in a register (at most 113 bits) and
// appended as whole bytes at the end: the same bytes addBits would write from a byte boundary, without a
// vector step per field.
class FieldBits {
public:
    void add(int width, std::uint32_t value) {
        const Word masked = value & ((std::uint32_t{1} << width) - 1u);
        bits_ |= masked << count_;
        count_ += width;
    }
    void appendTo(Bytes& data) const {
        const std::size_t at = data.size();
        const std::size_t n = static_cast<std::size_t>((count_ + 7) / 8);
        data.resize(at + n);
        Word rest = bits_;
        for (std::size_t i = 0; i < n; ++i, rest >>= 8)
            data[at + i] = static_cast<std::uint8_t>(rest);
    }

private:
    using Word = unsigned __int128;
    Word bits_ = 0;
    int count_ = 0;
};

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
    FieldBits bits;
    if (type & Event) bits.add(8, field(eventCode));
    if (type & Position) {
        bits.add(1, fix.valid ? 1 : 0);
        Coordinate lat = splitCoordinate(fix.latitude);
        bits.add(7, field(lat.degrees));
        bits.add(6, field(lat.minutes));
        bits.add(10, field(lat.thousandths));
        bits.add(1, lat.southOrWest ? 1 : 0);
        Coordinate lon = splitCoordinate(fix.longitude);
        bits.add(8, field(lon.degrees));
        bits.add(6, field(lon.minutes));
        bits.add(10, field(lon.thousandths));
        bits.add(1, lon.southOrWest ? 1 : 0);
        validPosition = fix.valid;
    }
    if (type & (Date | Time)) {
        DateTime::Parts p = fix.fixTime.parts();
        if (type & Date) {
            bits.add(5, field(p.day));
            bits.add(4, field(p.month));
            bits.add(7, field(((p.year % 100) + 100) % 100));
        }
        if (type & Time) {
            bits.add(5, field(p.hour));
            bits.add(6, field(p.minute));
            bits.add(6, field(p.second));
        }
    }
    if (type & Speed) {
        bits.add(7, field(fix.speed));
        bits.add(3, field(fix.sector));
    }
    if (type & Heading) {
        bits.add(9, field(fix.heading));
        bits.add(1, 1);
        bits.add(1, 0);
    }
    bits.appendTo(data);
    return validPosition;
}

}  // namespace tarvik
