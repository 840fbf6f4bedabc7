#pragma once

// The one-byte header in front of every data frame and every acknowledgement of the link protocol.
//
//   bit 7  ack       the byte is an acknowledgement
//   bit 6  fromUnit  set on everything the unit sends, clear on everything the server sends
//   bit 5  first     the frame carries the first fragment of its message
//   bit 4  last      the frame carries the last fragment of its message
//   bits 3-2 seq     sequence number 0..3 (the sender's slot)
//   bit 1  altBit    alternating bit: changes when a slot starts carrying new content
//   bit 0  toggle    flips on every transmission of a frame

#include <cstdint>

namespace dispatchsim {

struct Header {
    bool ack = false;
    bool fromUnit = false;
    bool first = false;
    bool last = false;
    int seq = 0;  // 0..3
    bool altBit = false;
    bool toggle = false;

    std::uint8_t pack() const;
    static Header unpack(std::uint8_t byte);

    friend bool operator==(const Header&, const Header&) = default;
};

// Server item kinds that share bits 6 and 7 with headers: they are never headers or acknowledgements.
inline constexpr std::uint8_t kFiller = 0xFF;
inline constexpr std::uint8_t kMarker = 0xFD;
inline constexpr std::uint8_t kTransparent = 0xFE;
inline constexpr std::uint8_t kFileReply = 0xFC;
// Kind byte of transparent data from the unit (an envelope payload of its own, not a frame set).
inline constexpr std::uint8_t kUnitTransparent = 0x01;

// The acknowledgement that one side sends for a data frame it received: the frame's header with the
// ack bit set; the server's has fromUnit clear, the unit's has it set.
std::uint8_t serverAckFor(std::uint8_t unitHeader);
std::uint8_t unitAckFor(std::uint8_t serverHeader);

}  // namespace dispatchsim
