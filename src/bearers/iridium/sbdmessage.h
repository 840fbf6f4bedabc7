#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/bytes.h"

namespace tarvik {

// The short-burst-data message as the modem takes and gives it. Outgoing (mobile-originated): the message
// (1 to 340 bytes), then its 16-bit sum, high byte first. Incoming (mobile-terminated), after "AT+SBDRB":
// the length (two bytes, high first), the message, its 16-bit sum. The sum is the bytes' sum modulo 65536.
inline constexpr std::size_t kSbdMaxMoMessage = 340;

// The checksum bytes of a message: (sum div 256) mod 256, then sum mod 256.
inline std::array<std::uint8_t, 2> sbdChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += data[i];
    return {static_cast<std::uint8_t>((sum >> 8) & 0xFF), static_cast<std::uint8_t>(sum & 0xFF)};
}
inline std::array<std::uint8_t, 2> sbdChecksum(const Bytes& message) {
    return sbdChecksum(message.data(), message.size());
}

// A field of a modem answer line read as a number: a decimal number (optional sign, digits, optional
// fraction, optional exponent) with blanks around it allowed; nothing when the text is not one.
std::optional<double> sbdNumber(std::string_view field);

}  // namespace tarvik
