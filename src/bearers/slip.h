#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bytes.h"

namespace tarvik {

// SLIP-style framing with a CRC-16, used on the RF radio always and on the Internet when [CDPD] Packetize
// is on, and decoded from the server on RF, Internet and Globalstar:
//
//     0xC0, escaped(envelope, CRC high byte, CRC low byte), 0xC0
//
// where a content byte 0xC0 is sent as 0xDB 0xDC and 0xDB as 0xDB 0xDD, and the CRC is CRC-16/AUG-CCITT
// (polynomial 0x1021, preset 0x1D0F, no reflection, no final XOR) over the unescaped envelope. Running the
// same register over the envelope and its two CRC bytes leaves 0, which is how a receiver checks a frame.

inline constexpr std::uint8_t kSlipFlag = 0xC0;
inline constexpr std::uint8_t kSlipEscape = 0xDB;
inline constexpr std::uint8_t kSlipEscapedFlag = 0xDC;
inline constexpr std::uint8_t kSlipEscapedEscape = 0xDD;

// Appends the escaped form of `byte` to `frame` and advances the CRC `reg` by the unescaped byte.
void addPacket(std::uint8_t byte, Bytes& frame, std::int32_t& reg);

// The whole frame of an envelope: flag, escaped envelope, escaped CRC (high byte first), flag.
Bytes slipFrame(const Bytes& envelope);

// The receive side: one decoder per receiver, kept from one read or datagram to the next, so a frame may
// span several. Each flag byte ends the span collected since the previous flag and starts a fresh one;
// bytes before the very first flag can never form a good frame (the register starts at 0, not at the
// preset). An escape byte directly before a flag stays pending across it.
class SlipDecoder {
public:
    enum class Outcome {
        Good,         // at least 6 bytes and a CRC register of 0: the contents are ID + payload
        BadChecksum,  // at least 6 bytes and a register other than 0
        Short,        // fewer than 6 bytes (touching flags, an envelope without payload): dropped silently
        Overflow,     // the span grew past the buffer bound: its bytes were thrown away (reported once)
    };

    // `bound`: the most unescaped bytes a span may hold; the byte that would pass it empties the buffer,
    // and every byte up to the next flag is then dropped.
    explicit SlipDecoder(std::size_t bound) : bound_(bound) {}

    // Takes one received byte. Returns true when the byte ended a span (a flag, or the overflow that
    // discards one); `outcome` then tells what the span was and, for Good, `contents` holds the span
    // without its two CRC bytes (device ID first). The reference stays valid until the next call.
    bool feed(std::uint8_t c, Outcome& outcome, const Bytes*& contents);

    // The decoding state, for tests.
    const Bytes& frameBuffer() const { return buffer_; }
    bool escapePending() const { return escapePending_; }
    std::int32_t reg() const { return reg_; }
    bool discarding() const { return discarding_; }
    std::size_t bound() const { return bound_; }

    static constexpr std::size_t kMinFrame = 6;  // three ID bytes, one payload byte, two CRC bytes

private:
    std::size_t bound_;
    Bytes buffer_;
    Bytes good_;
    bool escapePending_ = false;
    bool discarding_ = false;
    bool started_ = false;  // a flag has been seen
    std::int32_t reg_ = 0;
};

}  // namespace tarvik
