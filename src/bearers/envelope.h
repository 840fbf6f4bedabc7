#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bytes.h"

namespace tarvik {

// The device-ID envelope: every datagram exchanged with the dispatch server on the RF radio, the Internet
// and the Globalstar path starts with the unit's 24-bit device ID as three big-endian bytes, followed by
// the payload (a frame set, a file-transfer or transparent-link frame, or the keep-alive byte 0x00).

inline constexpr std::size_t kDeviceIdBytes = 3;

// The envelope of `payload` for `deviceID` (0 to 16777215).
inline Bytes deviceIdEnvelope(std::int32_t deviceID, const Bytes& payload) {
    Bytes out;
    out.reserve(kDeviceIdBytes + payload.size());
    out.push_back(static_cast<std::uint8_t>((deviceID / 65536) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((deviceID / 256) % 256));
    out.push_back(static_cast<std::uint8_t>(deviceID % 256));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The device ID held by three bytes: first * 65536 + second * 256 + third.
inline std::int32_t envelopeId(const std::uint8_t* bytes) {
    return std::int32_t(bytes[0]) * 65536 + std::int32_t(bytes[1]) * 256 + std::int32_t(bytes[2]);
}

}  // namespace tarvik
