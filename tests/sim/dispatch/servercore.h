#pragma once

// The dispatch server's side of the link protocol, independent of any transport: unit frame sets in,
// server frame sets out.
//
// Receiving: every unit data frame (cancel frames included) is acknowledged on its sequence number. A frame
// whose alternating bit and payload equal the last frame on its sequence number is a retry: acknowledged
// again, not joined or recorded again. Fragments are joined from a `first` frame to a `last` frame and each
// complete message is recorded once. A Device Reset (type 0) means the unit started afresh: the receive
// window is reset and the server's messages in flight start again from their first fragment. The probe
// and keep-alive frame set (the single byte 0x00) and every other unit frame set are answered, with a
// filler when there is nothing else to send.
//
// Sending: queued messages take free slots 0..3 in order; each travels as fragments on its slot, each new
// fragment with the other alternating bit, and the next fragment goes only after the unit has acknowledged
// the previous one (matching sequence number and alternating bit). An unacknowledged frame is sent again
// every `retransmitMs` until `maxTransmissions`.
//
// Everything the core sees and does goes to the record sink. Departures of the unit from the protocol are
// recorded as "violation" records (and never stop the server).

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "dispatch/bytes.h"
#include "dispatch/frameset.h"
#include "dispatch/header.h"
#include "dispatch/record.h"

namespace dispatchsim {

struct CoreOptions {
    std::size_t maxFragment = 255;       // payload bytes per server data frame, 1..255
    std::size_t maxFrameSet = 1020;      // largest server frame set, at least 7
    std::size_t unitMaxFrameSet = 1020;  // a larger unit frame set is recorded as a violation
    std::int64_t retransmitMs = 3000;
    int maxTransmissions = 100;  // a frame sent this often without acknowledgement is given up; 0: never
    bool answerEveryFrameSet = true;
};

struct ReceivedMessage {
    int seq = 0;
    Bytes bytes;  // type byte first
    int fragments = 0;
    std::int64_t atMs = 0;
};

class ServerCore {
public:
    ServerCore(CoreOptions options, RecordSink sink);

    // A unit frame set arrived. Returns the frame set to send back now (empty: nothing to send).
    Bytes receive(const Bytes& frameSet, std::int64_t nowMs);
    // New frames and retransmissions that are due now; empty when there are none.
    Bytes poll(std::int64_t nowMs);

    // Queues a message (type byte first) for the unit; returns its id (1, 2, ...), or 0 for an empty one.
    int queue(const Bytes& message);

    // While silent the server neither answers nor sends nor takes anything in.
    void setSilent(bool on);
    bool silent() const { return silent_; }
    // The next `count` acknowledgement bytes are not sent (the unit will retransmit).
    void withholdAcks(int count) { withheldAcks_ = count; }
    // Test hook: a data frame for which this returns true is treated as never received.
    std::function<bool(int seq, const Header& header, const Bytes& payload)> dropFrame;

    const std::vector<ReceivedMessage>& messages() const { return messages_; }
    const std::vector<int>& delivered() const { return delivered_; }
    std::size_t queuedCount() const { return queue_.size(); }
    std::size_t inFlightCount() const;
    Record status() const;

private:
    struct TxSlot {
        bool busy = false;
        int id = 0;
        Bytes data;
        std::size_t offset = 0;
        std::size_t fragLength = 0;
        bool first = false;
        bool last = false;
        bool altBit = false;  // kept when the slot is free: the next content takes the other value
        bool toggle = false;
        int transmissions = 0;
        std::int64_t lastSentMs = 0;
        std::uint8_t lastHeader = 0;
    };
    struct RxSlot {
        bool fresh = true;
        bool altBit = false;
        Bytes lastPayload;
        bool assembling = false;
        Bytes assembly;
        int fragments = 0;
    };

    // Sends the record `make()` builds to the sink; without a sink nothing is built (records carry hex
    // copies of every datagram and frame set, which a server without a reader would make for nothing).
    template <class Make>
    void report(Make&& make) const {
        if (sink_) sink_(make());
    }
    void violation(const std::string& what) const;
    void onAck(const Item& item);
    void onData(const Item& item, std::array<int, 4>& acks, std::int64_t now);
    void complete(int seq, std::int64_t now);
    void unitReset();
    void setFragment(TxSlot& slot, std::size_t limit);
    Bytes build(std::int64_t now, Bytes out);
    void appendFrame(Bytes& out, int seq, std::int64_t now);

    CoreOptions options_;
    RecordSink sink_;
    std::array<TxSlot, 4> tx_{};
    std::array<RxSlot, 4> rx_{};
    std::deque<std::pair<int, Bytes>> queue_;
    int nextId_ = 1;
    bool silent_ = false;
    int withheldAcks_ = 0;
    std::vector<ReceivedMessage> messages_;
    std::vector<int> delivered_;
};

}  // namespace dispatchsim
