#pragma once

// The server's end of the file transfer, outside the link protocol (the unit sends these frames straight
// in the device-ID envelope, never in a frame set):
//   start  03 01 NN SIZE(3, LE) NAME... 00
//   data   03 02 NN OFFSET(3, LE, first byte is 1) LEN(2, LE) BYTES CRC(2, high byte first)
// The CRC is this simulator's CRC-16/AUG-CCITT over the block's bytes alone.
// Replies go back as unframed 0xFC datagrams: code (3 acknowledge, 4 restart), the transfer number, the
// count of bytes received without a gap from the start of the file (3, LE), and, while a later block came
// in ahead of a missing one, the range to send again: its 1-based start and its length (3 + 3, LE).
//
// A start frame begins the transfer afresh (size, name, nothing received) and is acknowledged with the
// count 0. Every good data frame is stored and acknowledged; a bad one (wrong number, bad CRC, beyond the
// announced size) is recorded and not answered. When the last gap closes the file is complete: recorded
// once, and written into `saveFolder` under its name when one is set. Scripted loss drops a share of the
// data frames as if the network had lost them.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dispatch/bytes.h"
#include "dispatch/record.h"

namespace dispatchsim {

inline constexpr std::uint8_t kUnitFileTransfer = 0x03;
inline constexpr std::uint8_t kFileReplyKind = 0xFC;

class FileReceiver {
public:
    // Sends a reply's content (after the kind byte and the device ID).
    using ReplyFn = std::function<void(const Bytes& content)>;

    FileReceiver(RecordSink sink, ReplyFn reply) : sink_(std::move(sink)), reply_(std::move(reply)) {}

    // A unit payload whose first byte is kUnitFileTransfer.
    void frame(const Bytes& payload);

    // Drops `percent` (0..100) of the data frames from now on, chosen by a generator seeded with `seed`.
    void setLoss(int percent, unsigned seed);
    // Asks the unit to start the running transfer again (reply code 4).
    bool requestRestart();

    std::string saveFolder;  // where complete files are written; empty: not written

    struct Transfer {
        int number = 0;
        std::uint32_t size = 0;
        Bytes name;
        // The bytes received so far: grows to the end of the furthest block received, not to the announced
        // size (a start frame may announce 16 MB and be followed by nothing); the whole size once complete.
        Bytes data;
        // The ranges received, [first, end) 0-based, merged where they touch: a gap is found by looking
        // at the next range, never by walking the file byte by byte.
        std::map<std::uint32_t, std::uint32_t> received;
        std::uint32_t prefix = 0;  // bytes received without a gap from the start
        bool complete = false;  // recorded as complete

        // Stores a block at the 0-based `first` (within the size) and returns how many of its bytes were
        // not received before.
        std::size_t store(std::uint32_t first, const Bytes& block);
    };
    const std::optional<Transfer>& current() const { return current_; }
    const std::vector<Transfer>& completed() const { return completed_; }

private:
    // Sends the record `make()` builds to the sink; without a sink nothing is built (records carry hex
    // copies of every datagram and frame set, which a server without a reader would make for nothing).
    template <class Make>
    void report(Make&& make) const {
        if (sink_) sink_(make());
    }
    void start(const Bytes& p);
    void data(const Bytes& p);
    void acknowledge();

    RecordSink sink_;
    ReplyFn reply_;
    std::optional<Transfer> current_;
    std::vector<Transfer> completed_;
    int lossPercent_ = 0;
    std::mt19937 loss_{1};
};

}  // namespace dispatchsim
