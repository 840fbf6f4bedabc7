// The transmit scheduler: four stop-and-wait channels, one per send slot. Each slot carries one fragment of
// one message at a time and moves on only when that fragment is acknowledged. New content enters the slots
// only when the active bearer's retransmission time-out has run out, and that time-out is 0 whenever no
// frame awaits its acknowledgement: an acknowledged window is refilled on the very next pass, while a
// window with an unacknowledged frame waits for the time-out and then resends, advances and fills at once.
//
// One pass (doSend), in this order:
//   1. expiry: the pager notice of an old entry, and type-80 polls left waiting 30 s are dropped;
//   2. bearer gate: only a bearer that can take a frame set now (Iridium and Globalstar in their ready
//      state) gets one; otherwise straight to the probes;
//   3-5. the time-out and gap are 0 while nothing awaits an acknowledgement; within the gap, nothing;
//   6. the pending acknowledgements (dropped unread while the test panel's "Block" is ticked);
//   8. before the time-out only the acknowledgements go out;
//   9. over-length slots are cancelled, priority 1 gives up after three sends and priority 10 after one;
//   10. a bearer with three unanswered frame sets fails and another one is chosen;
//   12-14. unacknowledged frames again, the next fragment of acknowledged slots, new messages into free
//      slots (none before the Device Reset is delivered, except on Iridium);
//   15. the frame set goes to the active bearer, and its row sets the time-out and the gap;
//   16. failed bearers are probed with growing delays, as their rows' probe schedules say.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/guard.h"
#include "link/link.h"

namespace tarvik {

namespace {

constexpr float kExpirySeconds = 30;  // pager notice and idle transparent-link polls

// A uniform delay: base + span × r.
float randomDelay(double base, double span, double r) {
    return static_cast<float>(base + span * r);
}

}  // namespace

struct Link::PassFlags {
    bool dataSent = false;            // a data or cancel frame was added
    bool serverAddressReply = false;  // a frame of a Server IP Settings message (type 36) was added
    bool ackSent = false;             // an acknowledgement byte was added
    bool awaiting = false;            // some slot holds a frame that has not been acknowledged
};

void Link::doSend() {
    auto step = [&](auto&& fn) { guarded(log_, "doSend", fn); };

    step([&] { expireEntries(); });

    bool gate = false;
    step([&] { gate = gateOpen(activeModem); });
    if (gate) {
        const std::int32_t gateBearer = activeModem;
        PassFlags flags;
        bool go = true;
        step([&] {
            LinkRecord& rec = *linkRecord(activeModem);
            for (const SlotRecord& s : sendSlots)
                if (s.fragLength > 0 && !s.acked) flags.awaiting = true;
            if (!flags.awaiting) {
                rec.retxTimeout = 0;
                rec.minGap = 0;
            }
            txBuffer.clear();
            carried_.clear();
            if (time_.elapsedSeconds(rec.lastSend) < rec.minGap) go = false;
        });
        if (go) {
            step([&] {
                const bool block = window_.blockAcknowledgements();
                for (SeqRecord& a : ackTable) {
                    if (!a.ack) continue;
                    const std::int16_t byte = seqtoInt(a);
                    if (!block) {
                        txBuffer.push_back(static_cast<std::uint8_t>(byte));
                        flags.ackSent = true;
                    }
                    a.ack = false;
                }
            });
            const std::int32_t maximum = frameSetMaximum();
            bool timedOut = false;
            step([&] {
                const LinkRecord& rec = *linkRecord(activeModem);
                timedOut = time_.elapsedSeconds(rec.lastDataSend) >= rec.retxTimeout;
            });
            if (timedOut) {
                step([&] { checkSlots(maximum); });
                step([&] {
                    if (linkRecord(activeModem)->unanswered >= 3) failActiveBearer();
                });
                std::int32_t room = maximum - static_cast<std::int32_t>(txBuffer.size());
                step([&] { resendAdvanceAndFill(room, flags); });
            }
            step([&] { handOver(flags, gateBearer); });
        }
    }

    step([&] { probeFailedBearers(); });
}

// Step 2: the bearers that take a frame set now: each in the machine state its row names, or in any
// state (the serial and Internet bearers always; the Iridium modem only between exchanges, the Globalstar
// modem only while its call is on line).
bool Link::gateOpen(std::int32_t b) const {
    const Bearer* bearer = bearerFor(b);
    if (!bearer) return false;
    const std::int32_t state = bearer->profile().takesFrameSetsIn;
    return state == 0 || linkRecord(b)->state == state;
}

// Step 1.
void Link::expireEntries() {
    for (int i = nextUsedEntry(msgTable, 0, kMsgTableSize); i < kMsgTableSize;
         i = nextUsedEntry(msgTable, i + 1, kMsgTableSize)) {
        MsgRecord& e = msgTable[i];
        guarded(log_, "doSend", [&] {
            // An entry reloaded from the outbox can carry a pager number: tell the pager once that the
            // message has not gone out.
            if (e.pagerNumber > 0 && time_.elapsedSeconds(e.lastSendTime) >= kExpirySeconds &&
                pager_.gpsPortOpen()) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(e.pagerNumber));
                pager_.writeGpsPort(toBytes("$60D" + std::string(digits) + "3NO LINK\r"));
                log_.addText1("<TX> Pager NO LINK");
                e.pagerNumber = 0;
            }
        });
        guarded(log_, "doSend", [&] {
            // A transparent-link poll is only worth sending while it is fresh.
            if (e.type == msgtype::TransparentTest &&
                time_.elapsedSeconds(e.lastSendTime) >= kExpirySeconds) {
                if (e.inFlight) {
                    for (SlotRecord& s : sendSlots) {
                        if (s.fragLength > 0 && s.msgIndex == i) {
                            s.cancelled = true;
                            s.fragLength = 0;
                        }
                    }
                }
                e.length = 0;
                e.inFlight = false;
                e.data.clear();
            }
        });
    }
}

// Step 9.
void Link::checkSlots(std::int32_t maximum) {
    for (int n = 0; n < kSlots; ++n) {
        SlotRecord& s = sendSlots[n];
        if (s.fragLength <= 0) continue;
        MsgRecord& e = msgTable.at(static_cast<std::size_t>(s.msgIndex));

        // A fragment cut for a larger frame set than the configured bearers now allow (the RF radio or the
        // satellite terminal was switched on meanwhile): its data frame, two bytes longer, could never be
        // sent again.
        bool overLength = false;
        if (s.fragLength + 2 > maximum) {
            s.cancelled = true;
            s.fragLength = 0;
            overLength = true;
        }

        const bool giveUp =
            (e.priority == 1 && s.transmissions == 3) || (e.priority == 10 && s.transmissions > 0);
        if (giveUp) {
            s.cancelled = true;
            s.fragLength = 0;
            // Its outbox record, if any, stays pending.
            e.length = 0;
            e.inFlight = false;
            e.data.clear();
        } else if (overLength) {
            // The message goes back to the queue and starts again from its first byte, cut to fit; the
            // cancel frame tells the server to drop what it has of it.
            e.inFlight = false;
        }
    }
}

// Step 10: the active bearer left three frame sets unanswered; its row says what follows (marked failed
// and probed later, its machine started again, the call hung up).
void Link::failActiveBearer() {
    LinkRecord& r = *linkRecord(activeModem);
    r.unanswered = 0;
    if (const Bearer* b = bearerFor(activeModem)) {
        const FailureAction& f = b->profile().failure;
        if (f.hangUp) r.dialRequest = false;
        if (f.markFailed) {
            r.set(LinkOk::Failed);
            r.probeDelay = f.probeDelay;
        }
        if (f.restart) {
            r.state = f.restartState;
            r.available = 0;
            r.awaiting = false;
        }
        if (f.hangUp) window_.setTX(false, 1);
        r.changed = true;
    }
    chooseActive();
}

// Appends one slot's frame and notes what the pass now carries.
void Link::sendSlotFrame(std::int32_t n, std::int32_t& room, PassFlags& flags) {
    const std::size_t before = txBuffer.size();
    addFrame(n, room);
    if (txBuffer.size() == before) return;  // addFrame failed and logged it
    const SlotRecord& s = sendSlots[n];
    const MsgRecord& e = msgTable[s.msgIndex];
    const bool cancel = s.cancelled && e.type != msgtype::ServerIpSettings;
    carried_.push_back(CarriedFrame{n, txBuffer[before], s.msgIndex, s.fragOffset, s.fragLength, cancel});
    flags.dataSent = true;
    if (e.type == msgtype::ServerIpSettings) flags.serverAddressReply = true;
}

// Steps 12 to 14.
void Link::resendAdvanceAndFill(std::int32_t& room, PassFlags& flags) {
    auto step = [&](auto&& fn) { guarded(log_, "doSend", fn); };

    // 12. Frames that still await their acknowledgement go again.
    for (int n = 0; n < kSlots; ++n) {
        step([&] {
            SlotRecord& s = sendSlots[n];
            if (s.fragLength <= 0 || s.acked) return;
            const MsgRecord& e = msgTable.at(static_cast<std::size_t>(s.msgIndex));
            const bool fits = s.fragLength + 2 <= room;
            const bool cancelFits = s.cancelled && e.type != msgtype::ServerIpSettings && room >= 3;
            if (fits || cancelFits) sendSlotFrame(n, room, flags);
        });
    }

    // 13. Acknowledged slots move on to their message's next fragment.
    for (int n = 0; n < kSlots; ++n) {
        step([&] {
            SlotRecord& s = sendSlots[n];
            if (s.fragLength <= 0 || !s.acked || room < 3) return;
            MsgRecord& e = msgTable.at(static_cast<std::size_t>(s.msgIndex));
            s.transmissions = 0;
            s.fragOffset = static_cast<std::int16_t>(s.fragOffset + s.fragLength);
            s.header.altBit = !s.header.altBit;
            s.header.first = false;
            const std::int32_t rest = e.length - (s.fragOffset - 1);
            e.lastSendTime = now();
            const std::int32_t limit = std::min(room, kMaxDataFrame);
            if (rest + 2 <= limit) {
                s.fragLength = static_cast<std::int16_t>(rest);
                s.header.last = true;
            } else {
                s.fragLength = static_cast<std::int16_t>(limit - 2);
                s.header.last = false;
            }
            s.acked = false;
            sendSlotFrame(n, room, flags);
        });
    }

    // 14. New messages into free slots; none before the Device Reset of start-up is delivered, except on
    // Iridium, whose exchanges acknowledge every frame they carried.
    if (startPending && activeModem != bearer::Iridium) return;
    bool nothingWaits = false;  // then no later slot finds anything either: the store is not scanned again
    for (int n = 0; n < kSlots && room >= 3 && !nothingWaits; ++n) {
        step([&] {
            SlotRecord& s = sendSlots[n];
            if (s.fragLength != 0) return;
            const std::int32_t index = nextEntry();
            if (index == kNoEntry) {
                nothingWaits = true;
                return;
            }
            MsgRecord& e = msgTable[index];
            e.inFlight = true;
            s.transmissions = 0;
            s.acked = false;
            s.msgIndex = static_cast<std::int16_t>(index);
            s.fragOffset = 1;
            s.header.toggle = false;
            s.header.altBit = !s.header.altBit;
            s.header.seq = static_cast<std::int16_t>(n);
            s.header.first = true;
            s.header.fromUnit = true;
            s.header.ack = false;
            // `cancelled` stays: a slot whose last message was cancelled sends the cancel frame first.
            const std::int32_t limit = std::min(room, kMaxDataFrame);
            if (e.length + 2 <= limit) {
                s.fragLength = static_cast<std::int16_t>(e.length);
                s.header.last = true;
            } else {
                s.fragLength = static_cast<std::int16_t>(limit - 2);
                s.header.last = false;
            }
            sendSlotFrame(n, room, flags);
        });
    }
}

// The next message to start: the most urgent (lowest priority number), then the oldest (lowest message
// number), then the higher index; kNoEntry when nothing waits.
std::int32_t Link::nextEntry() const {
    std::int32_t best = kNoEntry;
    for (int i = nextUsedEntry(msgTable, 0, kStoreEntries); i < kStoreEntries;
         i = nextUsedEntry(msgTable, i + 1, kStoreEntries)) {
        const MsgRecord& e = msgTable[i];
        if (e.inFlight) continue;
        if (best == kNoEntry) {
            best = i;
            continue;
        }
        const MsgRecord& b = msgTable[best];
        if (e.priority < b.priority || (e.priority == b.priority && e.messageNumber <= b.messageNumber))
            best = i;
    }
    return best;
}

// Step 15: the frame set goes to the active bearer.
void Link::handOver(PassFlags& flags, std::int32_t gateBearer) {
    if (txBuffer.empty()) return;
    // A bearer chosen in this pass after the one the pass started with failed takes the frame set only if
    // it could take one now; otherwise the frames stay in their slots for the next pass.
    if (activeModem != gateBearer && !gateOpen(activeModem)) return;
    LinkRecord* rec = linkRecord(activeModem);
    Bearer* b = bearerFor(activeModem);
    if (!rec || !b) return;

    rec->unanswered += 1;
    if (!b->portOpen()) {
        flags.dataSent = false;  // nothing left the unit
    } else {
        lastSent = SentFrameSet{activeModem, txBuffer.size(), carried_};
        b->send(txBuffer, flags.serverAddressReply);
    }

    // From the bearer's row: the log line, the retransmission time-out (L the frame set's length; Iridium
    // 0, as a successful exchange acknowledges the frames it carried) and the gap.
    const BearerProfile& p = b->profile();
    const float L = static_cast<float>(txBuffer.size());
    const float t = now();
    if (flags.dataSent) {
        log_.addText1("<TX> " + std::string(p.logName) + " - Buffered Data");
        float timeout = p.retxBase;
        if (p.retxRandomSpan != 0) timeout = timeout + p.retxRandomSpan * static_cast<float>(random_.next());
        if (p.retxBytesPerSecond != 0) timeout = timeout + L / p.retxBytesPerSecond;
        rec->retxTimeout = timeout;
        rec->lastDataSend = t;
        rec->lastKeepAlive = t;
        rec->lastProbe = t;
    }
    if (flags.dataSent || flags.ackSent) {
        rec->minGap = p.minGap;
        rec->lastSend = t;
    }
}

// Step 16: failed bearers are tried again with growing delays, in the order of their probe schedules
// (Globalstar, Internet, satellite terminal, RF; Iridium never). A probe that is answered makes the parser
// mark the bearer working again.
void Link::probeFailedBearers() {
    for (Bearer* b : probeOrder_) guarded(log_, "doSend", [&] { probe(*b); });
}

void Link::probe(Bearer& b) {
    const ProbeSchedule& p = b.profile().probe;
    LinkRecord& r = *linkRecord(b.number());
    const bool due = time_.elapsedSeconds(r.lastProbe) >= r.probeDelay;
    const std::int32_t k = r.probeCount;
    if (p.kind == ProbeSchedule::Kind::Offer) {
        // No frame is sent; the bearer is simply offered again, so that its machine dials when something
        // waits.
        if (!r.is(LinkOk::Failed) || !due || queuedItems <= 0) return;
        r.set(LinkOk::Working);
        chooseActive();
        r.changed = true;
    } else {
        if (!r.in(BearerState::Ready) || r.available != 1 || !r.is(LinkOk::Failed) || !due) return;
        if (p.restartEvery > 0 && k % p.restartEvery == p.restartEvery - 1) {
            // The device is initialised again instead.
            r.enter(BearerState::Start);
            r.changed = true;
            r.available = 0;
            r.awaiting = false;
            chooseActive();
        } else if (!p.onlyWhileQueued || queuedItems > 0) {
            if (!p.onlyWhilePortOpen || b.portOpen()) {
                log_.addText1("<TX> " + std::string(b.profile().logName) + " - Network Check");
                b.send(Bytes{kProbeByte}, false);
            }
            const float t = now();
            r.lastProbe = t;
            r.lastKeepAlive = t;
        }
    }
    const double r01 = random_.next();
    if (p.burst > 1 && k % p.burst != p.burst - 1) {
        r.probeDelay = randomDelay(p.shortBase, p.shortSpan, r01);
    } else {
        const std::int32_t j = k / p.burst;
        r.probeDelay = j < p.doublings ? randomDelay(p.first * std::ldexp(1.0, j), p.jitter, r01)
                                       : randomDelay(p.cap, p.jitter, r01);
    }
    r.probeCount += 1;
}

void Link::countOutbox() {
    silently([&] {
        queuedItems = 0;
        queuedUrgent = 0;
        queuedSlots = 0;
        for (int i = nextUsedEntry(msgTable, 0, kMsgTableSize); i < kMsgTableSize;
             i = nextUsedEntry(msgTable, i + 1, kMsgTableSize)) {
            const MsgRecord& e = msgTable[i];
            queuedSlots += 1;
            queuedItems += e.mergedCount + 1;
            if (e.priority <= 5) queuedUrgent += 1;
        }
        // A file transfer in progress counts as one more urgent item.
        if (fileTransferRunning()) {
            queuedItems += 1;
            queuedUrgent += 1;
        }
    });
}

bool Link::stillCarries(const CarriedFrame& f) const {
    if (f.slot < 0 || f.slot >= kSlots) return false;
    const SlotRecord& s = sendSlots[static_cast<std::size_t>(f.slot)];
    if (s.fragLength <= 0 || s.acked || s.msgIndex < 0 || s.msgIndex >= kMsgTableSize) return false;
    const bool altBit = (f.header & 0x02) != 0;
    const bool cancel =
        s.cancelled && msgTable[static_cast<std::size_t>(s.msgIndex)].type != msgtype::ServerIpSettings;
    return s.msgIndex == f.msgIndex && s.fragOffset == f.fragOffset && s.fragLength == f.fragLength &&
           s.header.altBit == altBit && cancel == f.cancel;
}

}  // namespace tarvik
