#include "link/link.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/guard.h"
#include "link/outbox.h"
#include "link/report.h"
#include "version.h"

namespace tarvik {

// ---- link records and bearer choice --------------------------------------------------------------------

void Link::initLinks() {
    for (LinkRecord* r : {&internetLink, &satLink, &rfLink, &gsLink, &iridiumLink}) {
        *r = LinkRecord{};
        r->set(LinkOk::Working);
        r->changed = true;
    }
    for (auto& [number, r] : addedRecords_) {
        r = LinkRecord{};
        r.set(LinkOk::Working);
        r.changed = true;
    }
    // The Internet is there as soon as its socket is bound; the others wait for their devices.
    internetLink.available = 1;
    activeModem = bearer::None;
}

void Link::addBearer(Bearer& b) {
    if (std::find(bearers_.begin(), bearers_.end(), &b) != bearers_.end()) return;
    if (b.number() != bearer::None && !linkRecord(b.number())) addedRecords_[b.number()];
    auto byPreference = [](const Bearer* x, const Bearer* y) {
        return x->profile().preference < y->profile().preference;
    };
    bearers_.insert(std::upper_bound(bearers_.begin(), bearers_.end(), &b, byPreference), &b);
    if (b.profile().probe.kind == ProbeSchedule::Kind::Never) return;
    auto byProbeOrder = [](const Bearer* x, const Bearer* y) {
        return x->profile().probe.order < y->profile().probe.order;
    };
    probeOrder_.insert(std::upper_bound(probeOrder_.begin(), probeOrder_.end(), &b, byProbeOrder), &b);
}

Bearer* Link::bearerFor(std::int32_t number) const {
    for (Bearer* b : bearers_)
        if (b->number() == number) return b;
    return nullptr;
}

// The first bearer, in order of preference, that its row's rule lets be chosen.
void Link::chooseActive() {
    guarded(log_, "chooseActive", [&] {
        auto choosable = [](const BearerProfile& p, const LinkRecord& r) {
            switch (p.choice) {
                case ChoiceRule::Ready:
                    return r.in(BearerState::Ready) && r.available == 1 && r.is(LinkOk::Working);
                case ChoiceRule::Registered:
                    return r.state >= num(BearerState::Ready) && r.available == 1;
                case ChoiceRule::OnDemand:
                    // The call need not be up: the machine dials on demand.
                    return std::find(p.dialStates.begin(), p.dialStates.end(), r.state) != p.dialStates.end() &&
                           r.available == 1 && r.is(LinkOk::Working);
            }
            return false;
        };
        std::int32_t chosen = bearer::None;
        for (const Bearer* b : bearers_) {
            if (choosable(b->profile(), *linkRecord(b->number()))) {
                chosen = b->number();
                break;
            }
        }
        if (chosen == activeModem) return;
        activeModem = chosen;
        if (LinkRecord* r = linkRecord(chosen)) {
            r->retxTimeout = 0;
            r->minGap = 0;
        }
    });
}

LinkRecord* Link::linkRecord(std::int32_t b) {
    switch (b) {
        case bearer::Sat:
            return &satLink;
        case bearer::Internet:
            return &internetLink;
        case bearer::RF:
            return &rfLink;
        case bearer::GS:
            return &gsLink;
        case bearer::Iridium:
            return &iridiumLink;
        default: {
            auto it = addedRecords_.find(b);
            return it == addedRecords_.end() ? nullptr : &it->second;
        }
    }
}

const LinkRecord* Link::linkRecord(std::int32_t b) const {
    return const_cast<Link*>(this)->linkRecord(b);
}

LinkRecord* Link::linkRecord(std::string_view name) {
    for (std::int32_t b = bearer::Sat; b <= bearer::Iridium; ++b)
        if (bearerName(b) == name) return linkRecord(b);
    for (Bearer* b : bearers_)
        if (!name.empty() && b->name() == name) return linkRecord(b->number());
    return nullptr;
}

// ---- frame layer ---------------------------------------------------------------------------------------

void Link::addFrame(std::int32_t slot, std::int32_t& room) {
    guarded(log_, "addFrame", [&] {
        SlotRecord& s = sendSlots.at(static_cast<std::size_t>(slot));
        const MsgRecord& e = msgTable.at(static_cast<std::size_t>(s.msgIndex));
        if (e.priority == 0) s.header.altBit = !s.header.altBit;
        if (s.cancelled && e.type != msgtype::ServerIpSettings) {
            txBuffer.push_back(static_cast<std::uint8_t>(seqtoInt(s.header)));
            txBuffer.insert(txBuffer.end(), kCancelBody.begin(), kCancelBody.end());
            room -= 3;
        } else {
            const std::size_t from = static_cast<std::size_t>(s.fragOffset) - 1;
            const std::size_t n = static_cast<std::size_t>(s.fragLength);
            if (s.fragOffset < 1 || s.fragLength < 1 || s.fragLength > 255 || from + n > e.data.size())
                throw std::out_of_range("Fragment outside its message");
            txBuffer.push_back(static_cast<std::uint8_t>(seqtoInt(s.header)));
            txBuffer.push_back(static_cast<std::uint8_t>(n));
            txBuffer.insert(txBuffer.end(), e.data.begin() + static_cast<std::ptrdiff_t>(from),
                            e.data.begin() + static_cast<std::ptrdiff_t>(from + n));
            room -= s.fragLength + 2;
        }
        s.header.toggle = !s.header.toggle;
        if (s.transmissions < 255) ++s.transmissions;
    });
}

// ---- message store -------------------------------------------------------------------------------------
//
// formBlock picks an entry: a periodic report (mergeable, priority 6 or more) joins the first pending
// mergeable report that is not in flight and still short enough; otherwise the lowest free entry; with a
// full table the least urgent entry (and among those the oldest) is replaced, even one in flight, whose
// send slot is then cancelled. Reports carry the bit fields their type selects ahead of the text. A stored
// message is appended to the outbox file; an urgent one shortens the waits before failed bearers are
// tried again.

int Link::chooseEntry(std::int32_t type, std::int32_t priority, bool& merge) {
    merge = false;
    if (isMergeable(type) && priority >= 6) {
        for (int i = nextUsedEntry(msgTable, 0, kStoreEntries); i < kStoreEntries;
             i = nextUsedEntry(msgTable, i + 1, kStoreEntries)) {
            const MsgRecord& e = msgTable[i];
            if (e.length <= 236 && !e.inFlight && isMergeable(e.type)) {
                merge = true;
                return i;
            }
        }
    }
    for (int i = 0; i < kStoreEntries; ++i)
        if (msgTable[i].length == 0) return i;

    int victim = 0;
    for (int i = 1; i < kStoreEntries; ++i) {
        const MsgRecord& e = msgTable[i];
        const MsgRecord& v = msgTable[victim];
        if (e.priority > v.priority || (e.priority == v.priority && e.messageNumber < v.messageNumber))
            victim = i;
    }
    if (msgTable[victim].inFlight) {
        // Only the slot that carries the victim: an idle slot that carried an earlier message of the same
        // entry has nothing to cancel.
        for (SlotRecord& s : sendSlots) {
            if (s.fragLength > 0 && s.msgIndex == victim) {
                s.cancelled = true;
                s.fragLength = 0;
            }
        }
    }
    // The victim's outbox record, if any, stays pending.
    return victim;
}

std::uint64_t Link::formBlock(std::int32_t type, std::int32_t eventCode, const Bytes& text,
                              std::int32_t pagerNumber, std::int32_t priority, const GpsFix& fix, bool store,
                              const std::string& displayText) {
    std::uint64_t serial = 0;
    guarded(log_, "formBlock", [&] {
        const auto typeByte = static_cast<std::uint8_t>(type & 0xFF);
        bool merge = false;
        const int index = chooseEntry(typeByte, priority, merge);
        MsgRecord& e = msgTable[index];

        std::int32_t supersededRecord = -1;
        if (merge) {
            ++e.mergedCount;
            supersededRecord = e.fileOffset;
        } else {
            e.mergedCount = 0;
            msgCounter = nextMessageNumber(msgCounter);
            e.messageNumber = msgCounter;
            e.data.clear();
            e.length = 0;
            e.serial = ++serialCounter;
        }
        e.type = typeByte;
        e.data.push_back(typeByte);
        e.displayText = displayText;

        if (typeByte == msgtype::WaypointList) {
            if (waypoints_.count() == 0) {
                e.data.push_back(0);
                e.data.push_back(0);
            }
            for (int i = 1; i <= waypoints_.count(); ++i) {
                const std::int32_t id = waypoints_.wayPoints[static_cast<std::size_t>(i)].id;
                e.data.push_back(static_cast<std::uint8_t>(id & 0xFF));
                e.data.push_back(static_cast<std::uint8_t>((id / 256) & 0xFF));
            }
        }
        if (typeByte & reportbits::Report) {
            if (addReportFields(e.data, typeByte, eventCode, fix)) positioning_.setFirstFixCount(11);
        }
        e.data.insert(e.data.end(), text.begin(), text.end());

        e.length = static_cast<std::int32_t>(e.data.size());
        e.priority = priority;
        e.pagerNumber = pagerNumber;
        e.inFlight = false;
        e.lastSendTime = now();
        e.fileOffset = -1;

        serial = e.serial;
        if (store) guarded(log_, "formBlock", [&] { storeEntry(e, supersededRecord); });
        guarded(log_, "formBlock", [&] { lowerProbeDelays(priority); });
    });
    return serial;
}

void Link::withdrawMessage(std::uint64_t serial) {
    if (serial == 0) return;
    for (int i = nextUsedEntry(msgTable, 0, kStoreEntries); i < kStoreEntries;
         i = nextUsedEntry(msgTable, i + 1, kStoreEntries)) {
        MsgRecord& e = msgTable[i];
        if (e.serial != serial) continue;
        const bool wasInFlight = e.inFlight;
        e.length = 0;
        e.data.clear();
        if (wasInFlight) {
            e.inFlight = false;
            for (SlotRecord& s : sendSlots) {
                if (s.msgIndex == i && s.fragLength > 0) {
                    s.fragLength = 0;
                    s.cancelled = true;
                }
            }
        }
    }
}

void Link::storeEntry(MsgRecord& e, std::int32_t supersededRecord) {
    // A record that could not be read back (a message longer than the record's length field holds) is
    // never written: the message stays queued in memory only.
    if (e.length > outbox::kMaxDataLength) throw std::runtime_error("Message too long for the outbox");
    auto record = outbox::encode(outbox::kPending, e.priority, e.pagerNumber, e.messageNumber, e.data);
    if (!record) throw std::runtime_error("Invalid outbox record");
    outbox::File file(outboxPath(), *files_);
    try {
        e.fileOffset = file.append(*record);
    } catch (const outbox::OpenFailed&) {
        log_.addText1("<ERROR> Could not open outbox '" + outboxPath() + "'");
        return;
    }
    // The merged report now holds the earlier one whole: its record is done with, and marking it keeps a
    // restart from loading both.
    if (supersededRecord > 0) file.markSent(supersededRecord);
}

void Link::lowerProbeDelays(std::int32_t priority) {
    if (priority >= 0 && priority <= 3) {
        for (LinkRecord* r : {&internetLink, &satLink, &rfLink, &iridiumLink})
            r->probeDelay = 0;
        if (gsLink.probeDelay > 120 && gsLink.probeCount < 5) gsLink.probeDelay = 120;
    } else if (priority == 4 || priority == 5) {
        for (LinkRecord* r : {&internetLink, &satLink, &rfLink, &iridiumLink})
            if (r->probeDelay > 120) r->probeDelay = 120;
    }
}

void Link::sendStart() {
    auto step = [&](auto&& fn) { guarded(log_, "sendStart", fn); };
    step([&] {
        startPending = true;
        msgCounter = 0;
        for (int n = 0; n < kSlots; ++n) {
            sendSlots[n].fragLength = 0;
            sendSlots[n].cancelled = false;
            ackTable[n].ack = false;
            rxSlots[n].fresh = true;
            rxJoin[n] = RxJoin::None;  // a message joined before the start cannot be completed
        }
        clearEntries(msgTable, kStoreEntries);
    });
    step([&] {
        MsgRecord& e = msgTable[0];
        e = MsgRecord{};
        e.type = msgtype::DeviceReset;
        e.data = {0, 33, static_cast<std::uint8_t>(kVersionMajor), static_cast<std::uint8_t>(kVersionMinor)};
        e.length = 4;
        e.priority = 0;
        e.pagerNumber = 0;
        e.inFlight = true;
        e.lastSendTime = now();
        e.fileOffset = -1;

        SlotRecord& s = sendSlots[0];
        s.msgIndex = 0;
        s.fragOffset = 1;
        s.fragLength = 4;
        s.header = SeqRecord{};
        s.header.last = true;
        s.header.first = true;
        s.header.fromUnit = true;
        s.acked = false;
        s.transmissions = 0;
    });
    step([&] { log_.addText1("<BUFFER> Device Reset"); });
    step([&] { reloadOutbox(); });
}

void Link::reloadOutbox() {
    outboxHoldsUnloaded_ = false;
    outbox::File file(outboxPath(), *files_);
    loadOutbox(file, {});
}

bool Link::loadOutbox(outbox::File& file, const std::vector<std::int32_t>& delivered) {
    outbox::File::Loaded loaded = file.load();
    if (loaded.result == outbox::File::Read::Missing) return false;
    if (loaded.result == outbox::File::Read::Failed) {
        // Whatever it holds must survive until it can be read.
        outboxHoldsUnloaded_ = true;
        log_.addText1("<ERROR> Could not read outbox '" + outboxPath() + "'");
        return false;
    }
    if (loaded.cutBytes > 0) {
        // A record torn by a power cut, or damage: everything from the first untrustworthy record on.
        log_.addText1("<WARNING> Damaged end of outbox '" + outboxPath() + "' removed (" +
                      std::to_string(loaded.cutBytes) + " bytes)");
        if (!loaded.cutError.empty()) log_.addText1("<ERROR> sendStart (" + loaded.cutError + ")");
    }
    if (loaded.scan.damaged > 0) {
        // Damage inside the file (a status or priority no writer puts there): those records are passed
        // over by their length, and the records after them load.
        log_.addText1("<WARNING> Damaged records in outbox '" + outboxPath() + "' skipped (" +
                      std::to_string(loaded.scan.damaged) + ")");
    }

    // Into the free entries in index order (at start-up entry 0 holds the Device Reset): older records get
    // lower indices. What does not fit stays pending in the file.
    bool pending = false;
    int k = 0;
    outboxHoldsUnloaded_ = false;
    for (outbox::Record& r : loaded.scan.records) {
        if (r.status != outbox::kPending) continue;
        if (std::find(delivered.begin(), delivered.end(), r.position) != delivered.end()) continue;
        pending = true;
        while (k < kStoreEntries && msgTable[k].length > 0)
            ++k;
        if (k >= kStoreEntries) {
            outboxHoldsUnloaded_ = true;  // loads once the table has room
            continue;
        }
        if (r.messageNumber > msgCounter) msgCounter = nextMessageNumber(r.messageNumber);
        MsgRecord& e = msgTable[k];
        e = MsgRecord{};
        e.length = static_cast<std::int32_t>(r.data.size());
        e.type = r.data[0];
        e.data = std::move(r.data);
        e.messageNumber = r.messageNumber;
        e.priority = r.priority;
        e.pagerNumber = r.pagerNumber;
        e.mergedCount = 0;
        e.lastSendTime = now();
        e.inFlight = false;
        e.fileOffset = r.position;
    }
    return pending;
}

void Link::outboxDelivered(std::int32_t fileOffset) {
    if (fileOffset <= 0) return;
    if (gatherDeliveries_) {
        deliveredRecords_.push_back(fileOffset);
        return;
    }
    writeDeliveries({fileOffset});
}

void Link::writeDeliveries(const std::vector<std::int32_t>& fileOffsets) {
    if (fileOffsets.empty()) return;
    silently([&] {
        bool othersStored = false;
        for (int i = nextUsedEntry(msgTable, 0, kMsgTableSize); i < kMsgTableSize && !othersStored;
             i = nextUsedEntry(msgTable, i + 1, kMsgTableSize))
            othersStored = msgTable[i].fileOffset > 0;
        outbox::File file(outboxPath(), *files_);
        // With no stored message left in the table, the file may still hold pending records that live only
        // there: a stored message evicted from a full table, and the records beyond what the table held at
        // start-up. They are loaded now, as at a start; the file goes only when it holds no pending record.
        if (!othersStored && !loadOutbox(file, fileOffsets) && !outboxHoldsUnloaded_) {
            file.remove();
            return;
        }
        try {
            file.markSent(fileOffsets);
        } catch (const outbox::OpenFailed&) {
            log_.addText1("<ERROR> Could not save outbox '" + outboxPath() + "'");
        }
    });
}

void Link::queueStartupReport(const GpsFix& fix) {
    formBlock(msgtype::StartupEvent, 0, Bytes{0x04}, 0, 3, fix, true, "");
}

bool Link::takePollRequest() {
    bool asked = pollRequest;
    pollRequest = false;
    return asked;
}

void Link::queuePollResponse(const GpsFix& fix) {
    formBlock(msgtype::PositionReport, 0, Bytes{}, 0, 2, fix, true, "");
}

}  // namespace tarvik
