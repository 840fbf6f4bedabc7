#pragma once

#include <algorithm>
#include <optional>
#include <string>

namespace tarvik {

// Cuts the next answer line off the front of what a modem sent and the receiver has not yet taken: the
// text up to the first CR, without that CR. The CR and LF bytes in front of a line are not part of it and
// are dropped first: the empty lines around a verbose answer, and the LF of a CR LF whose CR ended the read
// before. So a line reads the same however the serial port cut the bytes into reads. Nothing while no CR
// has come: the bytes wait for the next read.
template <typename Buffer>
std::optional<std::string> takeModemLine(Buffer& buffer) {
    const auto text =
        std::find_if(buffer.begin(), buffer.end(), [](auto c) { return c != '\r' && c != '\n'; });
    buffer.erase(buffer.begin(), text);
    const auto cr = std::find(buffer.begin(), buffer.end(), '\r');
    if (cr == buffer.end()) return std::nullopt;
    std::string line(buffer.begin(), cr);
    buffer.erase(buffer.begin(), cr + 1);
    return line;
}

}  // namespace tarvik
