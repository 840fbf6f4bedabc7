/*
 * Parses a comma-separated line format and judges whether a serial line can take it.
 * parseLineSettings starts from the defaults and lets each piece it recognises overwrite one
 * field; it reports no error. Combinations are judged only by lineSettingsFault, so a parsed
 * result, such as one with 4 data bits, can still be refused there.
 */
#include "core/serialsettings.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "core/numbers.h"
#include "core/text.h"

namespace tarvik {
namespace {

// A plain decimal number: an optional sign, digits, an optional point with digits; at least one digit.
// The value is built digit by digit, so the locale's decimal separator plays no part.
std::optional<double> decimalNumber(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    double value = 0;
    double scale = 1;
    bool digits = false;
    bool point = false;
    for (char c : s) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point) {
                // In "1.5" the scale drops to 0.1 and the 5 adds 0.5; a second point ends in the
                // refusal below.
                scale /= 10;
                value += (c - '0') * scale;
            } else {
                value = value * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    return negative ? -value : value;
}

constexpr std::array<std::uint32_t, 23> kStandardRates = {
    300,    600,    1200,   1800,   2400,    4800,    9600,    19200,   38400,   57600,   115200, 230400,
    460800, 500000, 576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 4000000};

}  // namespace

LineSettings parseLineSettings(std::string_view text) {
    LineSettings s;
    for (;;) {
        // Without a comma, find gives npos and substr takes the whole rest, so the last piece is
        // handled before the loop ends; an empty text is one piece that matches nothing.
        std::size_t comma = text.find(',');
        std::string piece = lower(trimSpaces(text.substr(0, comma)));
        if (piece == "n") {
            s.parity = Parity::None;
        } else if (piece == "o") {
            s.parity = Parity::Odd;
        } else if (piece == "e") {
            s.parity = Parity::Even;
        } else if (piece == "m") {
            s.parity = Parity::Mark;
        } else if (piece == "s") {
            s.parity = Parity::Space;
        } else if (piece.size() == 1 && piece[0] >= '4' && piece[0] <= '8') {
            s.dataBits = piece[0] - '0';
        } else if (piece == "1") {
            s.stopBits = StopBits::One;
        } else if (piece == "1.5") {
            s.stopBits = StopBits::OneAndHalf;
        } else if (piece == "2") {
            s.stopBits = StopBits::Two;
        } else if (auto v = decimalNumber(piece); v && *v >= 300) {
            // The limit is tested before rounding: "299.9" is ignored, while "1200.5" becomes
            // 1200.
            s.baudRate = roundHalfEven(*v);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return s;
}

bool isStandardBaudRate(double rate) {
    // Exact comparison works here because these whole numbers have exact double forms.
    for (auto r : kStandardRates)
        if (rate == r) return true;
    return false;
}

std::optional<std::string> lineSettingsFault(const LineSettings& s) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(s.baudRate >= 300 && s.baudRate <= kMaxBaudRate)) {
        std::string rate = std::isfinite(s.baudRate) && s.baudRate < 1e15
                               ? std::to_string(static_cast<long long>(s.baudRate))
                               : std::string("out of range");
        return "Invalid argument: unsupported baud rate " + rate;
    }
    if (s.dataBits < 5 || s.dataBits > 8)
        return "Invalid argument: unsupported data bits " + std::to_string(s.dataBits);
    // With 5 data bits, One and OneAndHalf pass; with 6 to 8, One and Two pass.
    if (s.stopBits == StopBits::OneAndHalf && s.dataBits != 5)
        return "Invalid argument: 1.5 stop bits need 5 data bits";
    if (s.stopBits == StopBits::Two && s.dataBits == 5)
        return "Invalid argument: 2 stop bits need 6 to 8 data bits";
    return std::nullopt;
}

}  // namespace tarvik
