/*
 * Converts between header fields and their single wire byte, and derives acknowledgement bytes
 * straight from a received header byte without unpacking it.
 */
#include "dispatch/header.h"

namespace dispatchsim {

std::uint8_t Header::pack() const {
    unsigned v = 0;
    if (ack) v |= 0x80;
    if (fromUnit) v |= 0x40;
    if (first) v |= 0x20;
    if (last) v |= 0x10;
    v |= static_cast<unsigned>(seq & 3) << 2;
    if (altBit) v |= 0x02;
    if (toggle) v |= 0x01;
    return static_cast<std::uint8_t>(v);
}

Header Header::unpack(std::uint8_t byte) {
    Header h;
    h.ack = (byte & 0x80) != 0;
    h.fromUnit = (byte & 0x40) != 0;
    h.first = (byte & 0x20) != 0;
    h.last = (byte & 0x10) != 0;
    h.seq = (byte >> 2) & 3;
    h.altBit = (byte & 0x02) != 0;
    h.toggle = (byte & 0x01) != 0;
    return h;
}

std::uint8_t serverAckFor(std::uint8_t unitHeader) {
    // The mask drops the sender's direction bit and keeps the low six, so unit header 0x76 is
    // answered with 0xB6.
    return static_cast<std::uint8_t>(0x80 | (unitHeader & 0x3F));
}

std::uint8_t unitAckFor(std::uint8_t serverHeader) {
    return static_cast<std::uint8_t>(0xC0 | (serverHeader & 0x3F));
}

}  // namespace dispatchsim
