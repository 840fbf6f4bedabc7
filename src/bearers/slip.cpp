#include "bearers/slip.h"

#include "link/checksums.h"

namespace tarvik {

void addPacket(std::uint8_t byte, Bytes& frame, std::int32_t& reg) {
    if (byte == kSlipFlag) {
        frame.push_back(kSlipEscape);
        frame.push_back(kSlipEscapedFlag);
    } else if (byte == kSlipEscape) {
        frame.push_back(kSlipEscape);
        frame.push_back(kSlipEscapedEscape);
    } else {
        frame.push_back(byte);
    }
    reg = crcUpdate(static_cast<std::uint16_t>(reg), byte);
}

Bytes slipFrame(const Bytes& envelope) {
    Bytes frame;
    frame.reserve(envelope.size() + envelope.size() / 8 + 8);
    frame.push_back(kSlipFlag);
    std::int32_t reg = kCrcStart;
    for (std::uint8_t b : envelope)
        addPacket(b, frame, reg);
    // The register keeps running over the CRC bytes; the low byte comes from the saved value.
    const std::int32_t crc = reg;
    addPacket(static_cast<std::uint8_t>(crc / 256), frame, reg);
    addPacket(static_cast<std::uint8_t>(crc & 0xFF), frame, reg);
    frame.push_back(kSlipFlag);
    return frame;
}

bool SlipDecoder::feed(std::uint8_t c, Outcome& outcome, const Bytes*& contents) {
    contents = nullptr;
    if (c == kSlipFlag) {
        // The escape flag is left as it is: an escape right before a flag applies to the byte after it.
        const bool wasDiscarding = discarding_;
        discarding_ = false;
        bool report = true;
        if (wasDiscarding) {
            report = false;  // the overflow was reported when it happened
        } else if (buffer_.size() < kMinFrame) {
            outcome = Outcome::Short;
        } else if (reg_ != 0 || !started_) {
            // Bytes before the very first flag were never checked from the preset: never a good frame.
            outcome = Outcome::BadChecksum;
        } else {
            good_.assign(buffer_.begin(), buffer_.end() - 2);
            contents = &good_;
            outcome = Outcome::Good;
        }
        buffer_.clear();
        reg_ = kCrcStart;
        started_ = true;
        return report;
    }
    if (c == kSlipEscape) {
        escapePending_ = true;
        return false;
    }
    if (escapePending_) {
        if (c == kSlipEscapedFlag)
            c = kSlipFlag;
        else if (c == kSlipEscapedEscape)
            c = kSlipEscape;
        escapePending_ = false;
    }
    if (discarding_) return false;
    if (buffer_.size() >= bound_) {
        // A span this long is no frame of the protocol: throw it away up to the next flag.
        buffer_.clear();
        buffer_.shrink_to_fit();
        discarding_ = true;
        outcome = Outcome::Overflow;
        return true;
    }
    reg_ = crcUpdate(static_cast<std::uint16_t>(reg_), c);
    buffer_.push_back(c);
    return false;
}

}  // namespace tarvik
