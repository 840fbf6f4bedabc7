// The inbound frame parser: the single entry for everything the server sends. A frame set is walked item by
// item: fillers and markers, transparent data and file-transfer replies (each taking the rest of the frame
// set), acknowledgements of the unit's send slots, and data frames. Every item received over a bearer
// stamps that bearer as alive. Data frames pass the receive window, which tells new frames from retries
// (same alternating bit and same payload as the last frame on the sequence number; the toggle bit plays no
// part), are acknowledged (a non-last fragment at once, a last one after its message was dispatched,
// nothing ever on Iridium, whose exchanges stand for the acknowledgements), joined into messages and handed
// to the dispatcher. Each data frame writes one event-log line, then its reply runs.
//
// Frame sets from the previous server address are only read for their server-address messages: each data
// frame's payload is one whole message for the backup dispatch; nothing is stamped, acknowledged or joined.
#include <string>

#include "core/guard.h"
#include "link/link.h"

namespace tarvik {

void Link::parse(std::string_view bearer, const Bytes& data, bool fromBackup) {
    // The records this frame set's acknowledgements deliver are marked sent together, with one sync, on
    // the way out (a frame set acknowledges up to four messages).
    struct Deliveries {
        Link& link;
        bool outer;
        explicit Deliveries(Link& l) : link(l), outer(!l.gatherDeliveries_) { link.gatherDeliveries_ = true; }
        ~Deliveries() {
            if (!outer) return;
            link.gatherDeliveries_ = false;
            std::vector<std::int32_t> records;
            records.swap(link.deliveredRecords_);
            link.writeDeliveries(records);
        }
    } deliveries(*this);
    guarded(log_, "parse", [&] { window_.setRX(true, 0); });

    std::size_t p = 0;
    while (p < data.size()) {
        const std::uint8_t b = data[p];
        p += 1;
        const SeqRecord h = inttoSeq(b);

        // Only a unit sends headers with bit 6 set: the rest of the frame set cannot be trusted.
        if (b < kFileReplyItem && h.fromUnit) {
            guarded(log_, "parse",
                    [&] { log_.addText1("<RX> " + std::string(bearer) + " Invalid Sequence Number"); });
            return;
        }

        if (!fromBackup) {
            const bool dataFrame = !h.ack;  // below 252 with bits 6 and 7 clear
            guarded(log_, "parse", [&] { stampBearer(bearer, b, dataFrame); });
        }

        if (b == kFillerItem || b == kMarkerItem) continue;
        if (b == kTransparentItem || b == kFileReplyItem) {
            if (!fromBackup) {
                guarded(log_, "parse", [&] {
                    const Bytes rest(data.begin() + static_cast<std::ptrdiff_t>(p - 1), data.end());
                    if (b == kTransparentItem)
                        transparentReceive(bearer, rest);
                    else
                        fileTransferReply(bearer, rest);
                });
            }
            p = data.size();
            continue;
        }
        if (h.ack) {
            // A late acknowledgement of an earlier fragment (other alternating bit) or of a free slot is
            // ignored.
            if (!fromBackup) {
                guarded(log_, "parse", [&] {
                    const SlotRecord& s = sendSlots[static_cast<std::size_t>(h.seq)];
                    if (s.fragLength > 0 && s.header.altBit == h.altBit) slotAcked(h.seq);
                });
            }
            continue;
        }
        if (!parseDataFrame(bearer, data, p, h, fromBackup)) return;
    }
}

// The bearer is alive: its record is stamped and the active bearer chosen again.
void Link::stampBearer(std::string_view bearer, std::uint8_t kind, bool dataFrame) {
    gsLink.dialRequest = false;
    if (LinkRecord* r = linkRecord(bearer)) {
        const float t = now();
        if (r == &gsLink) {
            // Bit 1 of callReason keeps the Globalstar call up while the server has more to send; its
            // marker says it is done.
            if (dataFrame) {
                r->lastRx = t;
                r->callReason |= 1;
            }
            if (kind == kMarkerItem && (r->callReason & 1)) r->callReason &= ~1;
            r->connectCount = 0;
        }
        r->unanswered = 0;
        r->probeCount = 0;
        r->lastKeepAlive = t;
        r->lastProbe = t;
        if (!r->is(LinkOk::Working)) {
            r->set(LinkOk::Working);
            r->changed = true;
        }
    }
    chooseActive();
}

void Link::queueAck(const SeqRecord& h) {
    SeqRecord a = h;
    a.ack = true;
    a.fromUnit = true;
    ackTable[static_cast<std::size_t>(h.seq)] = a;
}

// One data frame whose header was at p - 1. Returns false when the frame set ends here (invalid length).
bool Link::parseDataFrame(std::string_view bearer, const Bytes& data, std::size_t& p, const SeqRecord& h,
                          bool fromBackup) {
    std::string line = "<RX> " + std::string(bearer);
    auto writeLine = [&] { guarded(log_, "parse", [&] { log_.addText1(line); }); };

    if (p >= data.size() || p + 1 + data[p] > data.size()) {
        line += " Invalid Length";
        writeLine();
        return false;
    }
    const std::size_t L = data[p];
    p += 1;
    const Bytes payload(data.begin() + static_cast<std::ptrdiff_t>(p),
                        data.begin() + static_cast<std::ptrdiff_t>(p + L));
    p += L;

    DispatchResult result;
    if (fromBackup) {
        // One frame, one whole message; an empty one has no message type to go by.
        if (payload.empty()) {
            line += " Invalid Length";
            writeLine();
            return true;
        }
        guarded(log_, "parse", [&] {
            if (beforeDispatch) beforeDispatch(payload, false, true);
            backupDispatch(payload, result);
        });
        line += result.logText;
        writeLine();
        if (result.reply != DispatchResult::Reply::None) guarded(log_, "parse", [&] { sendReply(result); });
        return true;
    }

    const auto n = static_cast<std::size_t>(h.seq);
    RxSlot& s = rxSlots[n];
    bool retry = false;
    if (s.fresh) {
        // The first frame since start-up or a delivered Device Reset is new whatever it holds. A message
        // joined so far is kept: after a Device Reset its continuation may still come (a start-up has
        // already forgotten it, in sendStart).
        s.fresh = false;
    } else if (s.header.altBit == h.altBit && s.lastPayload == payload) {
        retry = true;
    }
    s.header = h;
    s.lastPayload = payload;

    const bool acknowledges = bearer != "Iridium";
    if (!h.last && acknowledges) queueAck(h);  // a retried fragment is acknowledged again

    // Joining. A first fragment starts the message afresh; a new continuation joins only a message whose
    // first fragment came; a retried continuation adds nothing. A continuation without its first fragment
    // is acknowledged but never joined or dispatched: its first byte would be taken as a message type. A
    // message that would grow past kMaxJoinedMessage is dropped, and the rest of its fragments are
    // acknowledged (so that the server moves on) but not joined.
    Bytes& assembly = rxAssembly[n];
    bool dropped = false;
    if (h.first) {
        assembly = payload;
        rxJoin[n] = h.last ? RxJoin::Complete : RxJoin::Joining;
    } else if (!retry) {
        if (rxJoin[n] == RxJoin::Joining && assembly.size() + payload.size() > kMaxJoinedMessage) {
            Bytes().swap(assembly);  // its memory goes too
            rxJoin[n] = RxJoin::TooLong;
            dropped = true;
        } else if (rxJoin[n] == RxJoin::Joining) {
            assembly.insert(assembly.end(), payload.begin(), payload.end());
            if (h.last) rxJoin[n] = RxJoin::Complete;
        } else if (rxJoin[n] != RxJoin::TooLong) {
            rxJoin[n] = RxJoin::Orphan;
        }
    } else if (h.last && rxJoin[n] == RxJoin::Joining) {
        rxJoin[n] = RxJoin::Complete;
    }
    const bool tooLong = rxJoin[n] == RxJoin::TooLong;
    const bool orphan = rxJoin[n] == RxJoin::Orphan || rxJoin[n] == RxJoin::None;

    if (h.last && !orphan && !tooLong && !assembly.empty()) {
        // A retried last fragment dispatches its message again; the dispatcher knows it is a retry.
        guarded(log_, "parse", [&] {
            const Bytes message = assembly;
            if (beforeDispatch) beforeDispatch(message, retry, false);
            dispatchMessage(message, retry, result);
        });
        line += result.logText;
        if (!result.rejected && acknowledges) queueAck(h);
    } else {
        line += " Fragment Received";
        if (tooLong) {
            line += dropped ? " - message longer than " + std::to_string(kMaxJoinedMessage) + " bytes, dropped"
                            : " - message too long";
        } else if (orphan) {
            line += " - no first fragment";
        }
        if ((orphan || tooLong) && h.last && acknowledges) queueAck(h);
    }
    if (retry) line += " Retry";
    writeLine();
    if (result.reply != DispatchResult::Reply::None) guarded(log_, "parse", [&] { sendReply(result); });
    return true;
}

}  // namespace tarvik
