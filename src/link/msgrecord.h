#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/bytes.h"

namespace tarvik {

// One queued outbound message.
struct MsgRecord {
    Bytes data;                      // the whole message: packet type byte first, then the body
    std::int32_t length = 0;         // bytes in data; 0 = the entry is free
    std::int32_t pagerNumber = 0;    // 0 = none; kept in the outbox record
    float lastSendTime = 0;          // seconds since midnight: when queued, refreshed by each fragment sent
    std::int32_t priority = 0;       // 0 (most urgent) to 10
    bool inFlight = false;           // a send slot carries it
    std::int32_t messageNumber = 0;  // from msgCounter; older messages have smaller numbers
    std::int32_t mergedCount = 0;    // reports merged in after the first
    std::int32_t fileOffset = -1;    // 1-based position of its outbox record; -1 = not stored
    std::int32_t type = 0;           // packet type (after a merge, the type of the last report merged in)
    std::string displayText;         // shown in the message view when delivered; empty for none
    std::uint64_t serial = 0;        // identity for the whole run, never reused (0 = none)
};

// The message table has 401 entries; the store uses 0 to 399 and 400 stands for "no entry".
inline constexpr int kMsgTableSize = 401;
inline constexpr int kStoreEntries = 400;
inline constexpr int kNoEntry = 400;

using MsgTable = std::array<MsgRecord, kMsgTableSize>;

// The index of the first entry in [from, end) that holds a message (length above 0), or `end` when none.
// Most of the store is free most of the time: the link's scans step from used entry to used entry.
int nextUsedEntry(const MsgTable& table, int from, int end);

// Makes entries [0, end) free: each a copy of a default record, keeping its storage for the next message.
void clearEntries(MsgTable& table, int end);

// Unit-to-server packet types that the link protocol itself builds or reads.
namespace msgtype {
inline constexpr std::int32_t DeviceReset = 0;
inline constexpr std::int32_t WaypointList = 8;
inline constexpr std::int32_t FrameReset = 10;
inline constexpr std::int32_t ServerIpSettings = 36;
inline constexpr std::int32_t TransparentTest = 80;
inline constexpr std::int32_t StartupEvent = 155;
inline constexpr std::int32_t PositionReport = 190;
inline constexpr std::int32_t TextMessage = 254;
}  // namespace msgtype

// A report that may be merged with other queued reports: bit 7 set, no event code, bit 0 clear.
constexpr bool isMergeable(std::int32_t type) {
    return (type & 0xC1) == 0x80;
}

}  // namespace tarvik
