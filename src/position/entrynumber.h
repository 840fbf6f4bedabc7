#pragma once

#include <cstdint>
#include <string_view>

namespace tarvik {

// A number typed into a dialog box: the decimal number the text begins with (blanks, tabs and line feeds
// anywhere are ignored; optional sign, digits, an optional "." with digits, an optional exponent "E" with
// optional sign and digits; a comma is no decimal point), 0 when the text does not begin with one. Unlike
// the settings file, "&H" and "&O" are no numbers here.
//
// The first 19 significant digits are kept exactly as typed (a box holds at most a few characters), so
// whole numbers are formed without binary rounding errors: 0.0005 km is exactly half a metre and
// 12.35 km/h exactly 123.5 tenths.
class EntryNumber {
public:
    static EntryNumber parse(std::string_view text);

    // The value as a double (an infinity when it is too large for one), for range checks.
    double value() const { return value_; }

    // value × factor rounded to the nearest whole number, a half to the even neighbour (12.5 gives 12,
    // 13.5 gives 14). A result beyond 64 bits saturates at the largest or smallest 64-bit value, so that
    // a range check then takes its maximum or minimum.
    std::int64_t timesRounded(std::int64_t factor) const;
    std::int64_t rounded() const { return timesRounded(1); }

private:
    bool negative_ = false;
    std::uint64_t mantissa_ = 0;  // at most 19 significant digits
    std::int64_t exponent_ = 0;   // value = mantissa × 10^exponent
    double value_ = 0;
};

}  // namespace tarvik
