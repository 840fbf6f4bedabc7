#pragma once

#include <cstdint>

#include "core/bytes.h"
#include "core/gpsfix.h"

namespace tarvik {

// Field groups of a report, selected by bits of its packet type byte; they follow the type byte as one
// stream of bit fields in this order.
namespace reportbits {
inline constexpr int Report = 0x80;    // the message is a report
inline constexpr int Event = 0x40;     // event code (8 bits)
inline constexpr int Position = 0x20;  // valid flag, latitude and longitude (50 bits)
inline constexpr int Date = 0x10;      // day, month, year mod 100 (16 bits)
inline constexpr int Time = 0x08;      // hour, minute, second (17 bits)
inline constexpr int Speed = 0x04;     // knots and compass sector (10 bits)
inline constexpr int Heading = 0x02;   // degrees and the bits 1, 0 (11 bits)
inline constexpr int NoMerge = 0x01;   // carries no field: the report is never merged with others
}  // namespace reportbits

// Writes the low `width` bits of `value` into `data` at the bit cursor, least significant bit first, and
// advances the cursor. The cursor c is bit (c mod 8) of the byte at 0-based index (c div 8); a byte is
// appended whenever the cursor reaches a byte that does not exist yet. Bits are added into bytes whose
// bits at the cursor and above are still 0.
void addBits(Bytes& data, std::int32_t& bitCursor, std::int32_t width, std::uint32_t value);

// Appends the report fields that `type` selects, starting at bit 0 of the byte after the last one of
// `data` (which ends with the type byte), from the fix and the event code. Returns true when the position
// group was written from a valid fix.
bool addReportFields(Bytes& data, std::int32_t type, std::int32_t eventCode, const GpsFix& fix);

// A coordinate as the report sends it: whole degrees, whole minutes and thousandths of a minute of the
// absolute value, each step truncated toward zero in IEEE double arithmetic, and the hemisphere bit (1 for
// south or west and for exactly 0). Values that cannot be converted (NaN, infinite, out of range) are
// saturated to 0 or the 32-bit limits; the fields are masked to their widths when written.
struct Coordinate {
    std::int64_t degrees = 0;
    std::int64_t minutes = 0;
    std::int64_t thousandths = 0;
    bool southOrWest = false;
};
Coordinate splitCoordinate(double signedDegrees);

}  // namespace tarvik
