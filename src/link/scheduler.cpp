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
//   15. the frame set goes to the active bearer's sender, which sets its time-out and gap;
//   16. failed bearers are probed with growing delays.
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

// Step 2: the bearers that take a frame set now. The serial and Internet bearers always do; the Iridium
// modem only between exchanges, the Globalstar modem only while its call is on line.
bool Link::gateOpen(std::int32_t b) const {
    switch (b) {
        case bearer::Sat:
        case bearer::Internet:
        case bearer::RF:
            return true;
        case bearer::Iridium:
            return iridiumLink.state == 23;
        case bearer::GS:
            return gsLink.state == 21;
        default:
            return false;
    }
}

// Step 1.
void Link::expireEntries() {
    for (int i = 0; i < kMsgTableSize; ++i) {
        MsgRecord& e = msgTable[i];
        if (e.length <= 0) continue;
        guarded(log_, "doSend", [&] {
            // An entry reloaded from the outbox can carry a pager number: tell the pager once that the
            // message has not gone out.
            if (e.pagerNumber > 0 && time_.elapsedSeconds(e.lastSendTime) >= kExpirySeconds &&
                senders_.gpsPortOpen()) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(e.pagerNumber));
                senders_.writeGpsPort(toBytes("$60D" + std::string(digits) + "3NO LINK\r"));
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

// Step 10: the active bearer left three frame sets unanswered.
void Link::failActiveBearer() {
    LinkRecord& r = *linkRecord(activeModem);
    r.unanswered = 0;
    switch (activeModem) {
        case bearer::Sat:
            // The terminal is initialised again.
            r.linkOk = 2;
            r.state = 0;
            r.available = 0;
            r.awaiting = false;
            r.changed = true;
            r.probeDelay = 60;
            break;
        case bearer::Internet:
        case bearer::RF:
            r.linkOk = 2;
            r.probeDelay = 60;
            r.changed = true;
            break;
        case bearer::Iridium:
            // The modem is initialised again and comes back when it has registered; it is never probed.
            r.state = 0;
            r.available = 0;
            r.awaiting = false;
            r.changed = true;
            break;
        case bearer::GS:
            // The call is hung up.
            r.dialRequest = false;
            r.linkOk = 2;
            r.probeDelay = 300;
            r.state = 22;
            window_.setTX(false, 1);
            r.awaiting = false;
            r.available = 0;
            r.changed = true;
            break;
        default:
            break;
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
    for (int n = 0; n < kSlots && room >= 3; ++n) {
        step([&] {
            SlotRecord& s = sendSlots[n];
            if (s.fragLength != 0) return;
            const std::int32_t index = nextEntry();
            if (index == kNoEntry) return;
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
    for (int i = 0; i < kStoreEntries; ++i) {
        const MsgRecord& e = msgTable[i];
        if (e.length <= 0 || e.inFlight) continue;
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
    if (!rec) return;

    rec->unanswered += 1;
    if (!senders_.portOpen(activeModem)) {
        flags.dataSent = false;  // nothing left the unit
    } else {
        lastSent = SentFrameSet{activeModem, txBuffer.size(), carried_};
        switch (activeModem) {
            case bearer::Sat:
                senders_.sendSat(txBuffer);
                break;
            case bearer::Internet:
                // The copy for the previous server goes only where there is one.
                senders_.sendInternet(txBuffer, flags.serverAddressReply && settings_.prevAddress1 != 0);
                break;
            case bearer::RF:
                senders_.sendRF(txBuffer);
                break;
            case bearer::GS: {
                const std::array<std::int16_t, 4> server{settings_.gsAddress1, settings_.gsAddress2,
                                                         settings_.gsAddress3, settings_.gsAddress4};
                const std::array<std::int16_t, 4> previous{settings_.gsPrevAddress1, settings_.gsPrevAddress2,
                                                           settings_.gsPrevAddress3,
                                                           settings_.gsPrevAddress4};
                senders_.SendGlobalstar(txBuffer, server, settings_.gsReceivePort, settings_.gsTransmitPort);
                if (flags.serverAddressReply && previous != server && previous[0] != 0)
                    senders_.SendGlobalstar(txBuffer, previous, settings_.gsReceivePort,
                                            settings_.gsTransmitPort);
                break;
            }
            case bearer::Iridium:
                senders_.sendIridiumMess(txBuffer);
                break;
            default:
                break;
        }
    }

    // Per bearer: the log line, the retransmission time-out (L the frame set's length) and the gap.
    const float L = static_cast<float>(txBuffer.size());
    const float t = now();
    if (flags.dataSent) {
        switch (activeModem) {
            case bearer::Sat:
                log_.addText1("<TX> Sat - Buffered Data");
                rec->retxTimeout = 15;
                break;
            case bearer::Internet:
                log_.addText1("<TX> Internet - Buffered Data");
                rec->retxTimeout = 15;
                break;
            case bearer::RF:
                log_.addText1("<TX> RF - Buffered Data");
                rec->retxTimeout = 10.0f + 10.0f * static_cast<float>(random_.next()) + L / 120.0f;
                break;
            case bearer::GS:
                log_.addText1("<TX> Globalstar - Buffered Data");
                rec->retxTimeout = 3.0f + L / 960.0f;
                break;
            default:  // Iridium: a successful exchange acknowledges the frames it carried
                log_.addText1("<TX> Iridium - Buffered Data");
                rec->retxTimeout = 0;
                break;
        }
        rec->lastDataSend = t;
        rec->lastKeepAlive = t;
        rec->lastProbe = t;
    }
    if (flags.dataSent || flags.ackSent) {
        switch (activeModem) {
            case bearer::Sat:
                rec->minGap = 3;
                break;
            case bearer::Iridium:
                rec->minGap = 0;
                break;
            default:
                rec->minGap = 1;
                break;
        }
        rec->lastSend = t;
    }
}

// Step 16: failed bearers are tried again with growing delays, in the order Globalstar, Internet,
// satellite terminal, RF. A probe that is answered makes the parser mark the bearer working again.
void Link::probeFailedBearers() {
    auto due = [&](const LinkRecord& r) { return time_.elapsedSeconds(r.lastProbe) >= r.probeDelay; };
    auto ready = [](const LinkRecord& r) { return r.state == 23 && r.available == 1 && r.linkOk == 2; };
    const Bytes probe{kProbeByte};

    guarded(log_, "doSend", [&] {
        // Globalstar: no frame is sent; the bearer is simply offered again, so that the machine dials
        // when something waits.
        LinkRecord& r = gsLink;
        if (r.linkOk != 2 || !due(r) || queuedItems <= 0) return;
        const std::int32_t k = r.probeCount;
        r.linkOk = 1;
        chooseActive();
        r.changed = true;
        const double r01 = random_.next();
        r.probeDelay = k < 7 ? randomDelay(300.0 * std::ldexp(1.0, k), 30, r01) : randomDelay(19200, 30, r01);
        r.probeCount += 1;
    });

    guarded(log_, "doSend", [&] {
        // Internet: probes in threes, two about 5 to 10 s apart, then a longer wait that doubles up to 480 s.
        LinkRecord& r = internetLink;
        if (!ready(r) || !due(r)) return;
        const std::int32_t k = r.probeCount;
        if (senders_.portOpen(bearer::Internet)) {
            log_.addText1("<TX> Internet - Network Check");
            senders_.sendInternet(probe, false);
        }
        const float t = now();
        r.lastProbe = t;
        r.lastKeepAlive = t;
        const double r01 = random_.next();
        if (k % 3 == 2) {
            const std::int32_t j = k / 3;
            r.probeDelay =
                j < 5 ? randomDelay(30.0 * std::ldexp(1.0, j), 30, r01) : randomDelay(480, 30, r01);
        } else {
            r.probeDelay = randomDelay(5, 5, r01);
        }
        r.probeCount += 1;
    });

    guarded(log_, "doSend", [&] {
        // Satellite terminal: every fourth probe initialises the terminal again.
        LinkRecord& r = satLink;
        if (!ready(r) || !due(r)) return;
        const std::int32_t k = r.probeCount;
        if (k % 4 == 3) {
            r.state = 0;
            r.changed = true;
            r.available = 0;
            r.awaiting = false;
            chooseActive();
        } else {
            log_.addText1("<TX> Sat - Network Check");
            senders_.sendSat(probe);
            const float t = now();
            r.lastProbe = t;
            r.lastKeepAlive = t;
        }
        const double r01 = random_.next();
        r.probeDelay = k < 10 ? randomDelay(30.0 * std::ldexp(1.0, k), 30, r01) : randomDelay(30720, 30, r01);
        r.probeCount += 1;
    });

    guarded(log_, "doSend", [&] {
        // RF: a probe goes only while something waits to be sent, but the back-off steps on regardless.
        LinkRecord& r = rfLink;
        if (!ready(r) || !due(r)) return;
        const std::int32_t k = r.probeCount;
        if (queuedItems > 0) {
            log_.addText1("<TX> RF - Network Check");
            senders_.sendRF(probe);
            const float t = now();
            r.lastProbe = t;
            r.lastKeepAlive = t;
        }
        const double r01 = random_.next();
        r.probeDelay = k < 10 ? randomDelay(60.0 * std::ldexp(1.0, k), 30, r01) : randomDelay(3840, 30, r01);
        r.probeCount += 1;
    });
}

void Link::countOutbox() {
    silently([&] {
        queuedItems = 0;
        queuedUrgent = 0;
        queuedSlots = 0;
        for (const MsgRecord& e : msgTable) {
            if (e.length < 1) continue;
            queuedSlots += 1;
            queuedItems += e.mergedCount + 1;
            if (e.priority <= 5) queuedUrgent += 1;
        }
        // A file transfer in progress counts as one more urgent item.
        if (sendFileNo > 0) {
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
