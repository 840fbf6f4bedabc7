#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bytes.h"
#include "core/settings.h"

namespace tarvik {

// The seven fields of a frame header byte.
struct SeqRecord {
    bool toggle = false;    // 0x01: flipped after every transmission from a send slot, echoed in the ack
    bool altBit = false;    // 0x02: the alternating bit; changes with new slot content
    std::int16_t seq = 0;   // 0x0C: sequence number 0 to 3 = index of the send or receive slot
    bool last = false;      // 0x10: the frame carries the last fragment of its message
    bool first = false;     // 0x20: the frame carries the first fragment of its message
    bool fromUnit = false;  // 0x40: set on everything the unit sends
    bool ack = false;       // 0x80: an acknowledgement byte, not a data-frame header

    bool operator==(const SeqRecord&) const = default;
};

// Packs a header into its byte (0 to 255). A sequence number outside 0..3 is first set to 0 in the record.
std::int16_t seqtoInt(SeqRecord& record);

// Unpacks a header byte; only the low 8 bits of the value count.
SeqRecord inttoSeq(std::int32_t value);

// The acknowledgement byte the unit sends for a server data frame: its header with fromUnit and ack set.
inline std::uint8_t ackByte(SeqRecord serverHeader) {
    serverHeader.ack = true;
    serverHeader.fromUnit = true;
    return static_cast<std::uint8_t>(seqtoInt(serverHeader));
}

// One send slot: one frame in flight on the sequence number that is the slot's index.
struct SlotRecord {
    SeqRecord header;                // the header of the frame the slot sends
    std::int16_t msgIndex = 0;       // msgTable index of the message whose fragment is in flight
    std::int16_t fragOffset = 0;     // 1-based position in the message's data of the fragment's first byte
    std::int16_t fragLength = 0;     // 1 to 255; 0 = the slot is free
    bool acked = false;              // an intermediate fragment was acknowledged: move on to the next one
    std::int16_t transmissions = 0;  // sends of the current frame, at most 255
    bool cancelled = false;          // until acknowledged, every transmission is a cancel frame
};

// The receive side of one sequence number.
struct RxSlot {
    SeqRecord header;   // the last data frame received on it
    bool fresh = true;  // the next data frame is new whatever it holds
    Bytes lastPayload;  // the payload of that frame, for telling retries
};

inline constexpr int kSlots = 4;

// First bytes of the special items of a server frame set.
inline constexpr std::uint8_t kFileReplyItem = 252;
inline constexpr std::uint8_t kMarkerItem = 253;
inline constexpr std::uint8_t kTransparentItem = 254;
inline constexpr std::uint8_t kFillerItem = 255;

// The body of a cancel frame after its header: a one-byte message of type 10, "Frame Reset".
inline constexpr std::array<std::uint8_t, 2> kCancelBody = {0x01, 0x0A};

// The single byte the unit sends to probe a failed bearer and as the keep-alive.
inline constexpr std::uint8_t kProbeByte = 0x00;

// One frame of a frame set that the scheduler handed to a bearer: which send slot sent what. An Iridium
// exchange acknowledges exactly the frames it carried, and only while their slots still hold them.
struct CarriedFrame {
    std::int32_t slot = 0;
    std::uint8_t header = 0;      // the header byte as sent (its alternating bit names the content)
    std::int16_t msgIndex = 0;    // the message whose fragment it was
    std::int16_t fragOffset = 0;  // the fragment's first byte in the message, 1-based
    std::int16_t fragLength = 0;  // the fragment's length (a cancel frame replaces it)
    bool cancel = false;          // a cancel frame went in place of the data frame
};

// The last frame set that the scheduler handed to a bearer's sender. It is filled in before the sender
// is called, so a sender can take a copy of it.
struct SentFrameSet {
    std::int32_t bearer = 0;  // bearer number
    std::size_t length = 0;   // bytes in the frame set
    std::vector<CarriedFrame> frames;
};

// Largest data frame: header, length byte and 255 payload bytes.
inline constexpr int kMaxDataFrame = 257;

// Largest frame set the unit sends, acknowledgement bytes included. It follows the configured bearers,
// whichever one is active: the satellite terminal and the RF radio take 252 bytes, Iridium 336.
inline std::int32_t maxFrameSet(const Settings& s) {
    if (s.pdtActive || s.rfActive) return 252;
    if (s.iridiumActive) return 336;
    return 1020;
}

}  // namespace tarvik
