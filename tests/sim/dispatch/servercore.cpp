/*
 * Runs the server's end of the link as a state machine over four send slots and four receive
 * slots. An incoming frame set is handled item by item: acknowledgements advance or free send
 * slots, data frames fill receive slots and collect acknowledgement bytes. The reply is then built
 * from those bytes, due frames and newly started messages, so an acknowledgement can release the
 * next fragment in the same reply. Polling uses the same builder without any input. Time comes
 * only from the caller, and each step is reported to the sink as it happens.
 */
#include "dispatch/servercore.h"

#include <algorithm>

#include "dispatch/messages.h"

namespace dispatchsim {

ServerCore::ServerCore(CoreOptions options, RecordSink sink) : options_(options), sink_(std::move(sink)) {
    // The limits are forced into range here because later size arithmetic relies on them. Seven
    // bytes hold four acknowledgements plus the smallest data frame, which is two bytes of
    // overhead and one of payload, so subtracting those two bytes cannot wrap around.
    options_.maxFragment = std::clamp<std::size_t>(options_.maxFragment, 1, 255);
    options_.maxFrameSet = std::max<std::size_t>(options_.maxFrameSet, 7);
}

void ServerCore::violation(const std::string& what) const {
    report([&] { return Record("violation").set("what", what); });
}

int ServerCore::queue(const Bytes& message) {
    // Later code reads the first byte as the type, so an empty message must never enter the queue.
    // Real ids start at 1, which leaves 0 free as the refusal value.
    if (message.empty()) return 0;
    int id = nextId_++;
    queue_.emplace_back(id, message);
    report([&] {
        return Record("queued")
            .set("id", id)
            .set("type", static_cast<int>(message[0]))
            .set("len", message.size())
            .hex("hex", message);
    });
    return id;
}

void ServerCore::setSilent(bool on) {
    // Only the switch changes. Slots, queue and partial messages stay as they are, so work resumes
    // where it stopped, and frames whose interval ran out meanwhile are due at once.
    silent_ = on;
    report([&] { return Record("silent").set("on", on); });
}

std::size_t ServerCore::inFlightCount() const {
    return static_cast<std::size_t>(
        std::count_if(tx_.begin(), tx_.end(), [](const TxSlot& s) { return s.busy; }));
}

Record ServerCore::status() const {
    Record r("status");
    r.set("silent", silent_).set("queued", queue_.size()).set("inflight", inFlightCount());
    r.set("messages", messages_.size()).set("delivered", delivered_.size());
    std::string slots;
    for (const TxSlot& s : tx_) {
        if (!slots.empty()) slots += ",";
        // One entry per slot in slot order, for example "7,-,9,-" when slots 0 and 2 carry
        // messages 7 and 9.
        slots += s.busy ? std::to_string(s.id) : "-";
    }
    r.set("slots", slots);
    return r;
}

Bytes ServerCore::receive(const Bytes& frameSet, std::int64_t now) {
    if (silent_) {
        report([&] { return Record("ignored").set("reason", "silent").hex("hex", frameSet); });
        return {};
    }
    report([&] { return Record("frameset-in").set("len", frameSet.size()).hex("hex", frameSet); });
    if (frameSet.empty()) violation("empty frame set");
    if (frameSet.size() > options_.unitMaxFrameSet)
        violation("frame set of " + std::to_string(frameSet.size()) + " bytes, more than " +
                  std::to_string(options_.unitMaxFrameSet));

    // Holds one acknowledgement byte per sequence number, with -1 for none. They are collected
    // first and sent in slot order, whatever order the frames arrived in.
    std::array<int, 4> acks{-1, -1, -1, -1};
    std::array<bool, 4> acked{};
    bool seenData = false;
    for (const Item& item : readUnitFrameSet(frameSet)) {
        switch (item.kind) {
            case Item::Kind::Probe:
                report([&] { return Record("probe"); });
                break;
            case Item::Kind::Ack:
                // Order and duplicate violations are only recorded; the acknowledgement is still
                // processed.
                if (seenData) violation("acknowledgement " + byteHex(item.byte) + " after a data frame");
                if (acked[item.header.seq])
                    violation("second acknowledgement for sequence number " +
                              std::to_string(item.header.seq));
                acked[item.header.seq] = true;
                onAck(item);
                break;
            case Item::Kind::Data:
                seenData = true;
                onData(item, acks, now);
                break;
            case Item::Kind::Truncated:
                violation("data frame " + byteHex(item.byte) + " runs past the end of the frame set");
                break;
            case Item::Kind::Invalid:
                violation("byte " + byteHex(item.byte) +
                          " is neither a unit header nor a unit acknowledgement");
                break;
            default:
                break;
        }
    }

    Bytes out;
    for (int s = 0; s < 4; ++s) {
        if (acks[s] < 0) continue;
        auto byte = static_cast<std::uint8_t>(acks[s]);
        // The frame has already been taken in at this point; only its acknowledgement is held
        // back. The unit's repeat is then recognised as a retry and acknowledged again.
        if (withheldAcks_ > 0) {
            --withheldAcks_;
            report([&] { return Record("ack-withheld").set("seq", s).set("byte", byteHex(byte)); });
            continue;
        }
        out.push_back(byte);
        report([&] { return Record("ack-out").set("seq", s).set("byte", byteHex(byte)); });
    }
    // Acknowledgements go in first, so the builder counts their bytes against the frame set limit.
    out = build(now, std::move(out));
    // The filler belongs to replies only; a poll with nothing due returns an empty result.
    if (out.empty() && options_.answerEveryFrameSet) out.push_back(kFiller);
    if (!out.empty()) report([&] { return Record("frameset-out").set("len", out.size()).hex("hex", out); });
    return out;
}

Bytes ServerCore::poll(std::int64_t now) {
    if (silent_) return {};
    Bytes out = build(now, {});
    if (!out.empty()) report([&] { return Record("frameset-out").set("len", out.size()).hex("hex", out); });
    return out;
}

void ServerCore::onAck(const Item& item) {
    const Header& h = item.header;
    TxSlot& slot = tx_[h.seq];
    // A fragment not yet sent has a transmission count of 0 and cannot be acknowledged, which
    // stops stale bytes from matching it. The toggle bit is not compared, so an answer to any
    // transmission of the current fragment counts.
    bool matched = slot.busy && slot.transmissions > 0 && slot.altBit == h.altBit;
    report([&] {
        Record r("ack-in");
        r.set("seq", h.seq).set("byte", byteHex(item.byte)).set("alt", h.altBit ? 1 : 0);
        r.set("matched", matched);
        if (matched) r.set("id", slot.id).set("expected", byteHex(unitAckFor(slot.lastHeader)));
        return r;
    });
    if (!matched) return;
    // A mismatch in these bits is recorded, but the slot still advances, since sequence number and
    // alternating bit already identified the frame.
    if (h.first != slot.first || h.last != slot.last)
        violation("acknowledgement " + byteHex(item.byte) + " does not copy the first/last bits of frame " +
                  byteHex(slot.lastHeader));
    if (slot.last) {
        delivered_.push_back(slot.id);
        report([&] {
            return Record("delivered")
                .set("id", slot.id)
                .set("seq", h.seq)
                .set("type", static_cast<int>(slot.data[0]))
                .set("transmissions", slot.transmissions);
        });
        // The alternating bit is left alone when the slot is freed, because the next message in it
        // must start from the opposite value.
        slot.busy = false;
        slot.data.clear();
        return;
    }
    // The next fragment, with the other alternating bit.
    slot.offset += slot.fragLength;
    slot.first = false;
    slot.altBit = !slot.altBit;
    // The full frame set size is the limit here, although the reply may already hold other bytes.
    // If the fragment does not fit there, the builder leaves it for a later frame set.
    setFragment(slot, options_.maxFrameSet - 2);
}

void ServerCore::setFragment(TxSlot& slot, std::size_t limit) {
    // Callers guarantee at least one byte is left. With a 255-byte fragment limit, 600 bytes
    // travel as 255, 255 and 90, and only the third has the last flag set.
    std::size_t rest = slot.data.size() - slot.offset;
    slot.fragLength = std::min({rest, options_.maxFragment, limit});
    slot.last = slot.fragLength == rest;
    slot.toggle = false;
    // A count of 0 marks the fragment as never sent, which makes it due immediately whatever the
    // clock says.
    slot.transmissions = 0;
}

void ServerCore::onData(const Item& item, std::array<int, 4>& acks, std::int64_t now) {
    const Header& h = item.header;
    const int s = h.seq;
    const Bytes& payload = item.payload;
    // Everything below reads the first payload byte, so an empty frame stops here and gets no
    // acknowledgement.
    if (payload.empty()) {
        violation("zero-length data frame " + byteHex(item.byte));
        return;
    }
    // The hook runs before any slot state or acknowledgement changes, so a dropped frame leaves no
    // trace except its record.
    if (dropFrame && dropFrame(s, h, payload)) {
        report([&] {
            return Record("frame-dropped")
                .set("seq", s)
                .set("header", byteHex(item.byte))
                .hex("hex", payload);
        });
        return;
    }
    RxSlot& rx = rx_[s];
    // This must be computed before the next three lines overwrite the values it compares. The
    // fresh flag keeps a frame from being matched against content from before a reset, or against
    // a slot that has received nothing.
    const bool retry = !rx.fresh && rx.altBit == h.altBit && rx.lastPayload == payload;
    rx.fresh = false;
    rx.altBit = h.altBit;
    rx.lastPayload = payload;
    const bool cancel = h.first && payload.size() == 1 && payload[0] == msgtype::kFrameReset;

    report([&] {
        return Record("frame-in")
            .set("seq", s)
            .set("header", byteHex(item.byte))
            .set("alt", h.altBit ? 1 : 0)
            .set("toggle", h.toggle ? 1 : 0)
            .set("first", h.first)
            .set("last", h.last)
            .set("len", payload.size())
            .hex("hex", payload)
            .set("retry", retry)
            .set("cancel", cancel);
    });
    if (acks[s] >= 0)
        violation("two data frames on sequence number " + std::to_string(s) + " in one frame set");
    // Set ahead of the branches below, so retries, cancels and stray continuations are
    // acknowledged as well. A second frame on the same sequence number replaces the byte, and one
    // acknowledgement goes out for both.
    acks[s] = serverAckFor(item.byte);

    if (retry) {
        report([&] { return Record("retry").set("seq", s).set("header", byteHex(item.byte)); });
        return;
    }
    if (cancel) {
        report([&] {
            return Record("cancel").set("seq", s).set("dropped", rx.assembling ? rx.assembly.size() : 0);
        });
        rx.assembling = false;
        rx.assembly.clear();
        return;
    }
    if (h.first) {
        // A Device Reset may interrupt an unfinished message without being a violation. In either
        // case the partial bytes are replaced by the new first fragment.
        if (rx.assembling && payload[0] != msgtype::kDeviceReset)
            violation("new message on sequence number " + std::to_string(s) + " abandons " +
                      std::to_string(rx.assembly.size()) + " bytes of an unfinished one");
        rx.assembly = payload;
        rx.assembling = true;
        rx.fragments = 1;
    } else if (rx.assembling) {
        rx.assembly.insert(rx.assembly.end(), payload.begin(), payload.end());
        ++rx.fragments;
    } else {
        violation("continuation fragment " + byteHex(item.byte) + " without a first fragment");
        return;
    }
    if (h.last) complete(s, now);
}

void ServerCore::complete(int s, std::int64_t now) {
    RxSlot& rx = rx_[s];
    ReceivedMessage m{s, std::move(rx.assembly), rx.fragments, now};
    // A moved-from container has unspecified contents, so it is cleared explicitly before the slot
    // is used again.
    rx.assembly.clear();
    rx.assembling = false;
    // The type is copied out because the message is moved into the list before the reset check
    // needs it. The byte exists, since assembly starts from a non-empty payload.
    const std::uint8_t type = m.bytes[0];
    report([&] {
        return Record("message")
            .set("seq", s)
            .set("type", static_cast<int>(type))
            .set("name", unitMessageName(type))
            .set("len", m.bytes.size())
            .set("fragments", m.fragments)
            .hex("hex", m.bytes)
            .set("text", printable(m.bytes));
    });
    messages_.push_back(std::move(m));
    if (type == msgtype::kDeviceReset) unitReset();
}

void ServerCore::unitReset() {
    // The unit starts with an empty receive window: whatever it held of our messages is gone.
    for (RxSlot& rx : rx_) {
        rx.fresh = true;
        rx.assembling = false;
        rx.assembly.clear();
    }
    std::string restarted;
    for (TxSlot& slot : tx_) {
        if (!slot.busy) continue;
        slot.offset = 0;
        slot.first = true;
        // Flipping the bit makes the restarted fragment count as new content, and a late
        // acknowledgement of the frame sent before the reset no longer matches.
        slot.altBit = !slot.altBit;
        setFragment(slot, options_.maxFrameSet - 2);
        if (!restarted.empty()) restarted += ",";
        restarted += std::to_string(slot.id);
    }
    report([&] { return Record("unit-reset").set("restarted", restarted); });
}

Bytes ServerCore::build(std::int64_t now, Bytes out) {
    // Messages already in progress get space before queued ones. Their slots are visited in order,
    // and a frame is due if it was never sent or its interval has passed.
    for (int s = 0; s < 4; ++s) {
        TxSlot& slot = tx_[s];
        if (!slot.busy) continue;
        const bool due = slot.transmissions == 0 || now - slot.lastSentMs >= options_.retransmitMs;
        if (!due) continue;
        // The limit is tested only when a frame is due again, so the last permitted transmission
        // also gets a full interval to be acknowledged. With the defaults, that is 3000 ms after
        // the 100th. A slot freed here can take a queued message in the loop below.
        if (slot.transmissions > 0 && options_.maxTransmissions > 0 &&
            slot.transmissions >= options_.maxTransmissions) {
            report([&] {
                return Record("give-up")
                    .set("id", slot.id)
                    .set("seq", s)
                    .set("transmissions", slot.transmissions);
            });
            slot.busy = false;
            slot.data.clear();
            continue;
        }
        // Skipping rather than stopping lets a shorter frame from a later slot use the space. The
        // skipped frame's send time is unchanged, so it stays due.
        if (out.size() + 2 + slot.fragLength > options_.maxFrameSet) continue;  // next frame set
        appendFrame(out, s, now);
    }
    for (int s = 0; s < 4 && !queue_.empty(); ++s) {
        TxSlot& slot = tx_[s];
        if (slot.busy) continue;
        // Two bytes of overhead and one of payload are the least a new frame needs. No later slot
        // could do better, so the loop ends.
        if (out.size() + 3 > options_.maxFrameSet) break;
        auto [id, data] = std::move(queue_.front());
        queue_.pop_front();
        slot.busy = true;
        slot.id = id;
        slot.data = std::move(data);
        slot.offset = 0;
        slot.first = true;
        // The bit starts out false, so the first message in a slot is sent with it set.
        slot.altBit = !slot.altBit;
        // The first fragment is cut to the space left. With 900 of 1020 bytes used, a 200-byte
        // message sends 118 now and 82 after the acknowledgement.
        setFragment(slot, options_.maxFrameSet - out.size() - 2);
        appendFrame(out, s, now);
    }
    return out;
}

void ServerCore::appendFrame(Bytes& out, int s, std::int64_t now) {
    TxSlot& slot = tx_[s];
    Header h;
    h.first = slot.first;
    h.last = slot.last;
    h.seq = s;
    h.altBit = slot.altBit;
    h.toggle = slot.toggle;
    const std::uint8_t header = h.pack();
    Bytes payload(slot.data.begin() + static_cast<std::ptrdiff_t>(slot.offset),
                  slot.data.begin() + static_cast<std::ptrdiff_t>(slot.offset + slot.fragLength));
    Bytes frame = dataFrame(header, payload);
    out.insert(out.end(), frame.begin(), frame.end());
    slot.lastHeader = header;
    // The flip comes after the header is packed, so it affects the next transmission. A whole
    // message in slot 1 with the alternating bit set goes out as 0x36, then as 0x37 when repeated.
    slot.toggle = !slot.toggle;
    // Counted before the report, so the record numbers transmissions from 1.
    ++slot.transmissions;
    slot.lastSentMs = now;
    report([&] {
        return Record("frame-out")
            .set("id", slot.id)
            .set("seq", s)
            .set("header", byteHex(header))
            .set("first", h.first)
            .set("last", h.last)
            .set("offset", slot.offset)
            .set("len", payload.size())
            .set("transmission", slot.transmissions)
            .hex("hex", payload);
    });
}

}  // namespace dispatchsim
