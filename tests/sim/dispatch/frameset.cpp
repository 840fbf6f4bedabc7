/*
 * Splits a frame set into items by the top bits of each item's first byte, and builds single data
 * frames. There is one reader per direction because bit 6 has opposite meanings: the unit sets it
 * in its data headers, the server leaves it clear. Both readers share `readData()`, which moves
 * the position past the frame it read. A damaged item is still returned, as the last one, so the
 * caller can see where reading stopped.
 */
#include "dispatch/frameset.h"

namespace dispatchsim {

const char* kindName(Item::Kind kind) {
    switch (kind) {
        case Item::Kind::Ack:
            return "ack";
        case Item::Kind::Data:
            return "data";
        case Item::Kind::Filler:
            return "filler";
        case Item::Kind::Marker:
            return "marker";
        case Item::Kind::Transparent:
            return "transparent";
        case Item::Kind::FileReply:
            return "file-reply";
        case Item::Kind::Probe:
            return "probe";
        case Item::Kind::Invalid:
            return "invalid";
        case Item::Kind::Truncated:
            return "truncated";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

namespace {

// Reads the data frame whose header is at `at`; moves `at` past it. False when it runs past the end.
bool readData(const Bytes& fs, std::size_t& at, Item& item) {
    // The caller has already checked the header bits and that `at` is inside `fs`. The kind is
    // changed to Truncated if the frame turns out to be cut short.
    item.kind = Item::Kind::Data;
    item.byte = fs[at];
    item.header = Header::unpack(fs[at]);
    ++at;
    if (at >= fs.size()) {
        item.kind = Item::Kind::Truncated;
        return false;
    }
    std::size_t length = fs[at++];
    // Comparing with the bytes left avoids running past the end. 40 05 01 02 announces five bytes
    // but has two: the item becomes Truncated and keeps 01 02 as its payload.
    if (fs.size() - at < length) {
        item.kind = Item::Kind::Truncated;
        item.payload.assign(fs.begin() + static_cast<std::ptrdiff_t>(at), fs.end());
        at = fs.size();
        return false;
    }
    item.payload.assign(fs.begin() + static_cast<std::ptrdiff_t>(at),
                        fs.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    return true;
}

}  // namespace

std::vector<Item> readUnitFrameSet(const Bytes& fs) {
    std::vector<Item> items;
    // Zero is a probe only when it is the whole frame set; after another item, as in C1 00, it is
    // read as Invalid.
    if (fs.size() == 1 && fs[0] == 0x00) {
        items.push_back(Item{Item::Kind::Probe, 0x00, {}, {}});
        return items;
    }
    std::size_t at = 0;
    while (at < fs.size()) {
        std::uint8_t b = fs[at];
        Item item;
        // Top bits 11 mean an acknowledgement and 01 a data frame; 00 and 10 fall through to
        // Invalid.
        if ((b & 0xC0) == 0xC0) {
            item.kind = Item::Kind::Ack;
            item.byte = b;
            item.header = Header::unpack(b);
            ++at;
        } else if ((b & 0xC0) == 0x40) {
            bool whole = readData(fs, at, item);
            items.push_back(std::move(item));
            // The cut item is already in the list. The `continue` below skips the shared push at
            // the loop's end, which would add the moved-from item a second time.
            if (!whole) break;
            continue;
        } else {
            item.kind = Item::Kind::Invalid;
            item.byte = b;
            items.push_back(std::move(item));
            break;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<Item> readServerFrameSet(const Bytes& fs) {
    std::vector<Item> items;
    std::size_t at = 0;
    while (at < fs.size()) {
        std::uint8_t b = fs[at];
        Item item;
        item.byte = b;
        // The four special kinds all have bit 7 set, so they must be tested before the
        // acknowledgement branch, which would otherwise take them.
        if (b == kFiller || b == kMarker) {
            item.kind = b == kFiller ? Item::Kind::Filler : Item::Kind::Marker;
            ++at;
        } else if (b == kTransparent || b == kFileReply) {
            item.kind = b == kTransparent ? Item::Kind::Transparent : Item::Kind::FileReply;
            item.payload.assign(fs.begin() + static_cast<std::ptrdiff_t>(at + 1), fs.end());
            at = fs.size();
        } else if (b & 0x80) {
            item.kind = Item::Kind::Ack;
            item.header = Header::unpack(b);
            ++at;
        } else if (b & 0x40) {
            // Bit 6 without bit 7 marks a data header from the unit, which has no place in this
            // direction.
            item.kind = Item::Kind::Invalid;
            items.push_back(std::move(item));
            break;
        } else {
            // Both top bits are clear here. A lone 00 is no probe in this direction: it reads as a
            // data header without its length byte, hence Truncated.
            bool whole = readData(fs, at, item);
            items.push_back(std::move(item));
            if (!whole) break;
            continue;
        }
        items.push_back(std::move(item));
    }
    return items;
}

Bytes dataFrame(std::uint8_t header, const Bytes& payload) {
    // The length must fit one byte, so the caller keeps the payload within 255 bytes. The header
    // is written as given, and its bit 6 decides which reader accepts the frame.
    Bytes out{header, static_cast<std::uint8_t>(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace dispatchsim
