/*
 * Converts between payloads and the bytes on the wire. Outgoing data goes through `envelope()` and
 * then `frameWithCrc()`; incoming bytes go through `FrameDecoder::feed()`, whose Good spans hold
 * what `openEnvelope()` takes apart. The CRC is computed over unstuffed bytes on both sides, so
 * stuffing comes after it when sending and is undone before it when receiving. Only the decoder
 * keeps state between calls.
 */
#include "dispatch/framing.h"

#include <charconv>

namespace dispatchsim {

// Empty data returns the preset. With no final XOR, a result can be passed as the preset for the
// next piece to continue one CRC over split data.
std::uint16_t crc16(const Bytes& data, std::uint16_t preset) {
    std::uint16_t crc = preset;
    for (std::uint8_t b : data) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // The top bit has to be read before the shift pushes it out.
            bool top = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (top) crc ^= 0x1021;
        }
    }
    return crc;
}

std::optional<std::uint32_t> parseDeviceId(std::string_view text) {
    std::uint32_t id = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 3; ++part) {
        std::size_t end = text.find('.', pos);
        if (part < 2 && end == std::string_view::npos) return std::nullopt;
        if (part == 2) {
            if (end != std::string_view::npos) return std::nullopt;
            end = text.size();
        }
        std::string_view number = text.substr(pos, end - pos);
        if (number.empty() || number.size() > 3) return std::nullopt;
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The pointer check refuses trailing characters, as in "1a". Leading zeros are accepted.
        if (ec != std::errc{} || ptr != number.data() + number.size() || value > 255) return std::nullopt;
        // "1.2.3" becomes 1 * 65536 + 2 * 256 + 3 = 66051.
        id = id * 256 + value;
        pos = end + 1;
    }
    return id;
}

std::string deviceIdText(std::uint32_t id) {
    return std::to_string((id >> 16) & 0xFF) + "." + std::to_string((id >> 8) & 0xFF) + "." +
           std::to_string(id & 0xFF);
}

// Only the low 24 bits of the ID are sent.
Bytes envelope(std::uint32_t deviceId, const Bytes& payload) {
    Bytes out{static_cast<std::uint8_t>(deviceId >> 16), static_cast<std::uint8_t>(deviceId >> 8),
              static_cast<std::uint8_t>(deviceId)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<Envelope> openEnvelope(const Bytes& bytes) {
    // Exactly three bytes are enough and give an empty payload.
    if (bytes.size() < 3) return std::nullopt;
    Envelope e;
    e.deviceId =
        (static_cast<std::uint32_t>(bytes[0]) << 16) | (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[2];
    e.payload.assign(bytes.begin() + 3, bytes.end());
    return e;
}

namespace {

void stuff(Bytes& out, std::uint8_t b) {
    if (b == kFlag) {
        out.push_back(kEscape);
        out.push_back(kEscapedFlag);
    } else if (b == kEscape) {
        // The escape byte must be escaped too, or the decoder would take a plain 0xDB in the
        // content for the start of a pair.
        out.push_back(kEscape);
        out.push_back(kEscapedEscape);
    } else {
        out.push_back(b);
    }
}

}  // namespace

Bytes frameWithCrc(const Bytes& content) {
    std::uint16_t crc = crc16(content);
    Bytes out{kFlag};
    for (std::uint8_t b : content)
        stuff(out, b);
    // CRC bytes can equal the flag or the escape as well, so they are stuffed like content: a CRC
    // byte C0 goes out as DB DC.
    stuff(out, static_cast<std::uint8_t>(crc >> 8));
    stuff(out, static_cast<std::uint8_t>(crc & 0xFF));
    out.push_back(kFlag);
    return out;
}

Bytes unframedDatagram(std::uint8_t kind, std::uint32_t deviceId, const Bytes& content) {
    // The kind byte stands before the ID, and there is neither stuffing nor a CRC.
    Bytes out{kind};
    Bytes env = envelope(deviceId, content);
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

// `synced_` is kept, so the rest of a frame discarded midway is judged as an ordinary span at the
// next flag, not as Unsynced.
void FrameDecoder::discardPending() {
    buffer_.clear();
    raw_ = 0;
    escape_ = false;
    badEscape_ = false;
}

std::vector<FrameDecoder::Span> FrameDecoder::feed(const Bytes& bytes) {
    std::vector<Span> spans;
    for (std::uint8_t c : bytes) {
        if (c != kFlag) {
            // Counts wire bytes, so DB DC adds 2 here but only one byte to the buffer.
            ++raw_;
            // The escape state outlives the call, so a pair split between two datagrams is still
            // joined.
            if (escape_) {
                escape_ = false;
                if (c == kEscapedFlag) {
                    buffer_.push_back(kFlag);
                } else if (c == kEscapedEscape) {
                    buffer_.push_back(kEscape);
                } else {
                    // The span is already lost, but its bytes are kept for the caller to show.
                    badEscape_ = true;
                    buffer_.push_back(c);
                }
            } else if (c == kEscape) {
                escape_ = true;
            } else {
                buffer_.push_back(c);
            }
            continue;
        }
        // A flag closes the span collected since the previous one.
        if (raw_ > 0) {
            Span span;
            span.raw = raw_;
            // The order of tests decides the outcome: bytes before the first flag may be the tail
            // of a frame, so their CRC is not tried. `escape_` still set at a flag means the
            // escape had no second byte.
            if (!synced_) {
                span.outcome = Outcome::Unsynced;
                span.content = buffer_;
            } else if (badEscape_ || escape_) {
                span.outcome = Outcome::BadEscape;
                span.content = buffer_;
            } else if (buffer_.size() < 3) {
                span.outcome = Outcome::TooShort;
                span.content = buffer_;
            } else {
                // At least three bytes are present here, so the body has one or more after the two
                // CRC bytes are removed.
                Bytes body(buffer_.begin(), buffer_.end() - 2);
                std::uint16_t sent = static_cast<std::uint16_t>((buffer_[buffer_.size() - 2] << 8) |
                                                                buffer_[buffer_.size() - 1]);
                span.outcome = crc16(body) == sent ? Outcome::Good : Outcome::BadChecksum;
                span.content = span.outcome == Outcome::Good ? std::move(body) : buffer_;
            }
            spans.push_back(std::move(span));
        }
        // A closing flag also opens the next span, so two frames may share one flag.
        synced_ = true;
        discardPending();
    }
    return spans;
}

const char* outcomeName(FrameDecoder::Outcome outcome) {
    switch (outcome) {
        case FrameDecoder::Outcome::Good:
            return "good";
        case FrameDecoder::Outcome::BadChecksum:
            return "bad checksum";
        case FrameDecoder::Outcome::TooShort:
            return "too short";
        case FrameDecoder::Outcome::BadEscape:
            return "bad escape";
        case FrameDecoder::Outcome::Unsynced:
            return "bytes before the first flag";
    }
    return "?";
}

}  // namespace dispatchsim
