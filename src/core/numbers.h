#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "core/guard.h"

namespace tarvik {

// Rounds to the nearest whole number, a half to the even neighbour (2.5 -> 2, 3.5 -> 4).
inline double roundHalfEven(double v) {
    return std::nearbyint(v);
}  // default FE_TONEAREST mode

// Checked conversions: round half to even, then fail with Overflow on NaN, infinity or out of range.
// An unchecked cast of such a value would be undefined behaviour in C++.
inline std::int32_t toInt32(double v) {
    if (!std::isfinite(v)) throw Overflow();
    double r = roundHalfEven(v);
    if (r < -2147483648.0 || r > 2147483647.0) throw Overflow();
    return static_cast<std::int32_t>(r);
}

inline std::int16_t toInt16(double v) {
    if (!std::isfinite(v)) throw Overflow();
    double r = roundHalfEven(v);
    if (r < -32768.0 || r > 32767.0) throw Overflow();
    return static_cast<std::int16_t>(r);
}

inline std::uint8_t toByte(double v) {
    if (!std::isfinite(v)) throw Overflow();
    double r = roundHalfEven(v);
    if (r < 0.0 || r > 255.0) throw Overflow();
    return static_cast<std::uint8_t>(r);
}

// Narrows a 32-bit value to a 16-bit variable, failing as the wider value does not fit.
inline std::int16_t toInt16(std::int32_t v) {
    if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
        throw Overflow();
    return static_cast<std::int16_t>(v);
}

// The leading-number rule of the settings file and the device ID: blanks, tabs and line feeds anywhere in
// the text are ignored; the value is the longest leading part that reads as a decimal number (optional
// sign, digits, optional "." and digits, optional exponent "E" with optional sign and digits), or a
// hexadecimal number after "&H" or an octal one after "&O"; a text that does not begin with a number is 0.
// Parsed without the locale. A number too large for a double gives an infinity (which the checked
// conversions above reject); one too small gives 0.
double leadingNumber(std::string_view text);

}  // namespace tarvik
