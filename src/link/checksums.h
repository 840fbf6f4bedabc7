#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarvik {

// The two 16-bit checksum tables of the system, built at compile time:
// - crcTable: CRC-16 with polynomial 0x1021, most significant bit first (the table of CRC-16/XMODEM and
//   CRC-16/AUG-CCITT), for the SLIP-style datagram framing and the file-transfer data blocks;
// - fcsTable: the FCS-16 table of RFC 1662 (reflected polynomial 0x8408), for the PPP framing.
// Entries are 32-bit signed integers holding 16-bit values.
using ChecksumTable = std::array<std::int32_t, 256>;

namespace detail {

constexpr ChecksumTable buildCrcTable() {
    ChecksumTable t{};
    for (std::int32_t i = 0; i < 256; ++i) {
        std::int32_t a = i * 256;
        for (int k = 0; k < 8; ++k) {
            if (a < 0x8000)
                a = a * 2;
            else
                a = ((a - 0x8000) * 2) ^ 0x1021;
        }
        t[static_cast<std::size_t>(i)] = a;
    }
    return t;
}

constexpr ChecksumTable buildFcsTable() {
    ChecksumTable t{};
    for (std::int32_t i = 0; i < 256; ++i) {
        std::int32_t a = i;
        for (int k = 0; k < 8; ++k) {
            if (a % 2 != 0)
                a = (a / 2) ^ 0x8408;
            else
                a = a / 2;
        }
        t[static_cast<std::size_t>(i)] = a & 0xFFFF;
    }
    return t;
}

}  // namespace detail

inline constexpr ChecksumTable crcTable = detail::buildCrcTable();
inline constexpr ChecksumTable fcsTable = detail::buildFcsTable();

// Start value of the CRC-16 on SLIP-style datagrams and file-transfer data (CRC-16/AUG-CCITT).
inline constexpr std::uint16_t kCrcStart = 0x1D0F;
// Start value, and the register value a good frame leaves behind, of the PPP FCS-16 (RFC 1662).
inline constexpr std::uint16_t kFcsStart = 0xFFFF;
inline constexpr std::uint16_t kFcsGood = 0xF0B8;

// One byte through the CRC-16: index = (crc div 256) XOR byte; crc = ((crc * 256) AND 0xFFFF) XOR table.
constexpr std::uint16_t crcUpdate(std::uint16_t crc, std::uint8_t byte) {
    unsigned index = (unsigned(crc) >> 8) ^ byte;
    return static_cast<std::uint16_t>(((unsigned(crc) << 8) & 0xFFFFu) ^ unsigned(crcTable[index]));
}

// One byte through the PPP FCS-16: fcs = (fcs div 256) XOR table((fcs XOR byte) AND 0xFF).
constexpr std::uint16_t fcsUpdate(std::uint16_t fcs, std::uint8_t byte) {
    return static_cast<std::uint16_t>((unsigned(fcs) >> 8) ^
                                      unsigned(fcsTable[(unsigned(fcs) ^ byte) & 0xFFu]));
}

// The CRC-16 of a byte string from a start value (kCrcStart on the wire).
constexpr std::uint16_t crc16(std::span<const std::uint8_t> data, std::uint16_t start = kCrcStart) {
    std::uint16_t crc = start;
    for (std::uint8_t b : data)
        crc = crcUpdate(crc, b);
    return crc;
}

// The register of the PPP FCS-16 after a byte string, from a start value, without the final complement.
// The FCS sent after a frame is the complement of fcs16(frame); over a received frame together with its
// FCS a good frame gives kFcsGood.
constexpr std::uint16_t fcs16(std::span<const std::uint8_t> data, std::uint16_t start = kFcsStart) {
    std::uint16_t fcs = start;
    for (std::uint8_t b : data)
        fcs = fcsUpdate(fcs, b);
    return fcs;
}

static_assert(crcTable[1] == 0x1021 && crcTable[255] == 0x1EF0);
static_assert(fcsTable[1] == 0x1189 && fcsTable[255] == 0x0F78);

}  // namespace tarvik
