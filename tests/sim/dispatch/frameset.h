#pragma once

// Items of a frame set, the payload of one datagram. Items follow each other with no count or gap:
//  unit -> server: acknowledgement bytes (header with bits 6 and 7 set), then data frames
//                  (header with bit 6 set and bit 7 clear, length byte L 1..255, L bytes); a cancel frame
//                  is the data frame [header, 0x01, 0x0A]; the lone byte 0x00 is a probe or keep-alive.
//  server -> unit: 0xFF filler, 0xFD marker, 0xFE transparent data and 0xFC file-transfer reply (both to the
//                  end of the frame set), other bytes with bit 7 set are acknowledgements (bit 6 clear),
//                  anything else starts a data frame (bit 6 clear).

#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/bytes.h"
#include "dispatch/header.h"

namespace dispatchsim {

struct Item {
    enum class Kind { Ack, Data, Filler, Marker, Transparent, FileReply, Probe, Invalid, Truncated };
    Kind kind = Kind::Invalid;
    std::uint8_t byte = 0;  // the item's first byte
    Header header;          // Ack and Data
    Bytes payload;          // Data: the L bytes; Transparent/FileReply: everything after the kind byte
};

const char* kindName(Item::Kind kind);

// Both readers stop after an Invalid or Truncated item (the rest of the frame set cannot be framed).
std::vector<Item> readUnitFrameSet(const Bytes& frameSet);
std::vector<Item> readServerFrameSet(const Bytes& frameSet);

// header, length byte, payload (1..255 bytes).
Bytes dataFrame(std::uint8_t header, const Bytes& payload);

}  // namespace dispatchsim
