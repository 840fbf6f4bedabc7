#pragma once

// Datagram framing between the unit and the server:
//  - device-ID envelope: the unit's 24-bit ID as three big-endian bytes, then the payload;
//  - framed form: 0xC0, the byte-stuffed envelope and its CRC-16 (high byte first), 0xC0;
//    stuffing: 0xC0 -> 0xDB 0xDC, 0xDB -> 0xDB 0xDD;
//  - unframed server datagrams: 0xFE or 0xFC, the three ID bytes, then the content.
// The CRC is CRC-16/AUG-CCITT: polynomial 0x1021, most significant bit first, preset 0x1D0F, no
// reflection, no final XOR.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/bytes.h"

namespace dispatchsim {

inline constexpr std::uint8_t kFlag = 0xC0;
inline constexpr std::uint8_t kEscape = 0xDB;
inline constexpr std::uint8_t kEscapedFlag = 0xDC;
inline constexpr std::uint8_t kEscapedEscape = 0xDD;
inline constexpr std::uint16_t kCrcPreset = 0x1D0F;

// Computed bit by bit, deliberately without a lookup table.
std::uint16_t crc16(const Bytes& data, std::uint16_t preset = kCrcPreset);

// Device IDs: 0..0xFFFFFF, text "a.b.c" with each part 0..255.
std::optional<std::uint32_t> parseDeviceId(std::string_view text);
std::string deviceIdText(std::uint32_t id);

Bytes envelope(std::uint32_t deviceId, const Bytes& payload);
struct Envelope {
    std::uint32_t deviceId = 0;
    Bytes payload;
};
// Nothing when the bytes cannot hold the three ID bytes.
std::optional<Envelope> openEnvelope(const Bytes& bytes);

// The framed form of `content` (normally an envelope): flag, stuffed content, stuffed CRC, flag.
Bytes frameWithCrc(const Bytes& content);

// Unframed server datagram: kind byte (0xFE transparent data, 0xFC file-transfer reply), ID, content.
Bytes unframedDatagram(std::uint8_t kind, std::uint32_t deviceId, const Bytes& content);

// Reads framed bytes as they arrive; its state carries over from one datagram to the next, so a frame may
// span datagrams. Each flag ends the span collected since the previous flag.
class FrameDecoder {
public:
    enum class Outcome {
        Good,         // CRC right; `content` is the unstuffed envelope without the CRC bytes
        BadChecksum,  // at least three bytes and a wrong CRC
        TooShort,     // one or two bytes: not even a CRC
        BadEscape,    // 0xDB followed by something other than 0xDC or 0xDD, or directly before a flag
        Unsynced,     // bytes that came before the first flag ever seen
    };
    struct Span {
        Outcome outcome = Outcome::Good;
        Bytes content;        // unstuffed bytes (CRC removed when Good)
        std::size_t raw = 0;  // bytes on the wire between the flags
    };

    // Feeds bytes; returns every span that a flag in them closed. Empty spans (touching flags) are not
    // reported.
    std::vector<Span> feed(const Bytes& bytes);

    // True while bytes since the last flag are waiting for the closing flag.
    bool midFrame() const { return raw_ > 0; }
    std::size_t pending() const { return raw_; }
    // Forgets the open span (used when a bound is exceeded).
    void discardPending();

private:
    bool synced_ = false;
    bool escape_ = false;
    bool badEscape_ = false;
    std::size_t raw_ = 0;
    Bytes buffer_;
};

const char* outcomeName(FrameDecoder::Outcome outcome);

}  // namespace dispatchsim
