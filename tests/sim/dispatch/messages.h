#pragma once

// Messages of the link protocol: the type byte first, then the body.
// Server -> unit builders, and names of the unit -> server types for the record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/bytes.h"

namespace dispatchsim {

namespace msgtype {
// server -> unit
inline constexpr std::uint8_t kSetOutputs = 1;
inline constexpr std::uint8_t kPoll = 2;
inline constexpr std::uint8_t kInternalMessage = 4;
inline constexpr std::uint8_t kInternalMessageRequest = 5;
inline constexpr std::uint8_t kWaypoint = 6;
inline constexpr std::uint8_t kWaypointRequest = 7;
inline constexpr std::uint8_t kWaypointListRequest = 9;
inline constexpr std::uint8_t kFrameReset = 10;
inline constexpr std::uint8_t kEngineSettings = 28;
inline constexpr std::uint8_t kEngineSettingsRequest = 29;
inline constexpr std::uint8_t kSettings = 32;
inline constexpr std::uint8_t kSettingsRequest = 33;
inline constexpr std::uint8_t kServerIp = 36;
inline constexpr std::uint8_t kServerIpRequest = 37;
inline constexpr std::uint8_t kText = 0x40;        // plain text
inline constexpr std::uint8_t kTaggedText = 0x60;  // tagged fields
// unit -> server
inline constexpr std::uint8_t kDeviceReset = 0;
}  // namespace msgtype

inline constexpr std::size_t kSettingsBlockSize = 51;

Bytes message(std::uint8_t type, const Bytes& body = {});
// [0x40] text
Bytes textMessage(const Bytes& text);
// [0x60] tag 13 sender (left out when empty), tag 14 text
Bytes taggedTextMessage(const Bytes& sender, const Bytes& text);
// [36] server address, optionally the address for the Globalstar path
Bytes serverIpMessage(const std::vector<std::uint8_t>& address,
                      const std::vector<std::uint8_t>& gsAddress = {});

// Tag and length numbers of tagged text fields: 7 bits per byte, least significant group first, bit 7 set
// on every byte but the last.
void appendBase128(Bytes& out, std::uint32_t value);

// "a.b.c.d" with each part 0..255.
std::optional<std::vector<std::uint8_t>> parseIPv4(std::string_view text);

// The name of a unit -> server message type, for the record ("Device Reset", "Report", ...).
std::string unitMessageName(std::uint8_t type);

}  // namespace dispatchsim
