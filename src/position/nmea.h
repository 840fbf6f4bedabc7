#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvik {

// XOR of the character codes of a sentence body (the text between "$" and "*").
std::uint8_t nmeaChecksum(std::string_view body);

// The sentence as it goes to a receiver: "$" + body + "*" + two upper-case hex digits + CR LF.
std::string nmeaSentence(std::string_view body);

// The value of a field: its leading decimal number (blanks skipped, optional sign, full stop as decimal
// point, optional exponent); 0 when the field is empty or does not begin with a number, trailing text
// ignored. A number too large for a double gives plus or minus infinity, so a later checked conversion
// fails on it.
double nmeaNumber(std::string_view field);

// Cuts the characters of one GPS input into NMEA lines. Each input keeps its own splitter: a line ends
// at a carriage return; a line without "$" is dropped; a line is handed on from its first "$" (a line
// feed or noise in front of it goes). A buffer that holds more than 1000 characters without a carriage
// return is emptied, so an input that never ends a line cannot grow it.
class NmeaLineSplitter {
public:
    static constexpr std::size_t kMaxPending = 1000;

    // Appends the characters and hands every complete line that holds a "$" to onLine, in order.
    void feed(std::string_view text, const std::function<void(std::string_view line)>& onLine);

    // The characters not yet cut into lines.
    const std::string& pending() const { return buffer_; }

private:
    std::string buffer_;
};

}  // namespace tarvik
