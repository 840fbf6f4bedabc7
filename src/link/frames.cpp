/*
 * Packs header fields into one byte and back using the same bit weights, so a record with sequence
 * number 0 to 3 survives the round trip.
 */
#include "link/frames.h"

namespace tarvik {

std::int16_t seqtoInt(SeqRecord& record) {
    std::int16_t v = 0;
    if (record.ack) v += 128;
    if (record.fromUnit) v += 64;
    if (record.first) v += 32;
    if (record.last) v += 16;
    // Left as it is, a 4 would add 16 below, the weight of `last`.
    if (record.seq < 0 || record.seq > 3) record.seq = 0;
    v += static_cast<std::int16_t>(4 * record.seq);
    if (record.altBit) v += 2;
    if (record.toggle) v += 1;
    return v;
}

SeqRecord inttoSeq(std::int32_t value) {
    SeqRecord r;
    r.toggle = (value & 0x01) != 0;
    r.altBit = (value & 0x02) != 0;
    // The mask leaves 0, 4, 8 or 12; 0x0C gives 3.
    r.seq = static_cast<std::int16_t>((value & 0x0C) / 4);
    r.last = (value & 0x10) != 0;
    r.first = (value & 0x20) != 0;
    r.fromUnit = (value & 0x40) != 0;
    r.ack = (value & 0x80) != 0;
    return r;
}

}  // namespace tarvik
