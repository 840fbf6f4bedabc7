#pragma once

// Plain byte strings and their hexadecimal text, as the simulator prints and reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dispatchsim {

using Bytes = std::vector<std::uint8_t>;

// Lower-case hex digits, two per byte, no separators.
std::string toHex(const Bytes& bytes);
std::string byteHex(std::uint8_t b);

// Reads hex digits; blanks, ':' and '-' between byte pairs are allowed; an optional "0x" prefix is skipped.
// Empty text and "-" give an empty byte string. Odd digit counts and other characters give nothing.
std::optional<Bytes> fromHex(std::string_view text);

Bytes bytesOf(std::string_view text);

// Printable ASCII stays, every other byte becomes '.': for reading records at a glance.
std::string printable(const Bytes& bytes);

}  // namespace dispatchsim
