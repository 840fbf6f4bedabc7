#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

enum class Parity { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits { One = 0, OneAndHalf = 1, Two = 2 };

// The line format a settings text such as "9600,n,8,1" asks for.
struct LineSettings {
    double baudRate = 19200;  // a whole number (rounded when the text had a fraction)
    Parity parity = Parity::None;
    int dataBits = 8;  // 4 to 8 as written; the device refuses what it cannot do
    StopBits stopBits = StopBits::One;

    bool operator==(const LineSettings&) const = default;
};

// Reads a settings text: pieces between commas, each trimmed of spaces and compared without regard to
// case, in any order, a later piece overriding an earlier one of its kind. "n", "o", "e", "m", "s" set the
// parity; "4" to "8" the data bits; "1", "1.5", "2" the stop bits; any other decimal number of 300 or more
// is the baud rate, rounded half to even. Everything else is ignored, so the result is always complete:
// 19200 baud, no parity, 8 data bits and one stop bit where the text says nothing.
LineSettings parseLineSettings(std::string_view text);

// Why a serial line cannot take these settings ("Invalid argument: ..."), or nothing when it can. A UART has
// no 4-bit characters, sends one and a half stop bits only with 5-bit characters and two only with 6 to 8
// bits; the baud rate may be any whole number from 300 that the line's 32-bit speed field holds (the driver
// makes the nearest rate its hardware can).
std::optional<std::string> lineSettingsFault(const LineSettings& s);

// The highest baud rate a line's speed field holds.
inline constexpr double kMaxBaudRate = 4294967295.0;

// The standard baud rates, which termios names by constants (300 to 4000000); any other rate is set
// through the kernel's arbitrary-rate interface.
bool isStandardBaudRate(double rate);

}  // namespace tarvik
