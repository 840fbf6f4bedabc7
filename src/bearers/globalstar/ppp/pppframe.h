#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bytes.h"

namespace tarvik {

// PPP in the asynchronous HDLC-like framing of RFC 1662, both directions:
//
//     7E, escaped(FF 03 protocol information FCS), 7E
//
// The unit always sends the address and control bytes FF 03 and a one-byte protocol field for protocols
// below 256 (0x21 for IPv4), two bytes otherwise. The FCS is the FCS-16 over address to information,
// complemented, low byte first. Escaping: 7D is sent as 7D 5D, 7E as 7D 5E, and a control character
// (below 0x20) whose flag is set in the frame's escape map as 7D followed by the byte XOR 0x20.

inline constexpr std::uint8_t kPppFlag = 0x7E;
inline constexpr std::uint8_t kPppEscape = 0x7D;

inline constexpr std::int32_t kProtocolIp = 0x0021;
inline constexpr std::int32_t kProtocolLcp = 0xC021;
inline constexpr std::int32_t kProtocolIpcp = 0x8021;
inline constexpr std::int32_t kProtocolPap = 0xC023;
inline constexpr std::int32_t kProtocolChap = 0xC223;

// One flag per control character 0..31; set = the character is escaped.
using EscapeMap = std::array<bool, 32>;

// Puts `b`, escaped by `map`, at the end of `frame` and advances the FCS register by the unescaped byte.
void pppPutByte(std::uint8_t b, Bytes& frame, std::uint16_t& fcs, const EscapeMap& map);

// The whole frame of one packet.
Bytes pppFrame(std::span<const std::uint8_t> payload, std::int32_t protocol, const EscapeMap& map);

// The receive side: one byte in, an outcome out, no I/O. The state lives for the whole run, so a frame may
// span any number of reads. The receiver takes control characters as data whatever the escape maps say,
// accepts frames with or without FF 03, and a one-byte protocol field when its byte is odd.
class PppDecoder {
public:
    enum class Outcome {
        None,        // the byte was taken; no frame ended
        Frame,       // a good frame: `protocol` and `information` are set
        BadFcs,      // a frame of 3 or more bytes whose FCS does not check (also bytes before the first flag)
        Short,       // fewer than 3 bytes between two flags
        Aborted,     // 7D right before the flag: the frame is thrown away
        NoProtocol,  // a good frame without room for its protocol field
        Overflow,    // the frame grew past the bound: its bytes are thrown away up to the next flag
    };
    struct Result {
        Outcome outcome = Outcome::None;
        std::int32_t protocol = 0;
        // For Frame: the information field; valid until the next feed.
        std::span<const std::uint8_t> information{};
    };

    // The most unescaped bytes a frame may collect: well above the 1500-byte information field that a peer
    // may send while no other MRU is negotiated.
    static constexpr std::size_t kDefaultBound = 4096;

    explicit PppDecoder(std::size_t bound = kDefaultBound);

    Result feed(std::uint8_t c);

    // The decoding state, for tests.
    const Bytes& frameBuffer() const { return gsFrameBuffer_; }
    bool escapePending() const { return gsEscapePending_; }
    bool discarding() const { return discarding_; }
    std::size_t bound() const { return bound_; }

private:
    Result endFrame();

    std::size_t bound_;
    Bytes gsFrameBuffer_;
    Bytes information_;
    std::uint16_t fcs_;
    bool gsEscapePending_ = false;
    bool discarding_ = false;
};

}  // namespace tarvik
