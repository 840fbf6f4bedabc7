// Acknowledgement delivery: what the server's acknowledgement of a send slot's frame does. It ends a cancel
// (the slot then sends its data frame), lets the scheduler move on to the next fragment, or, for the last
// fragment, delivers the message. Every step that fails is skipped without a log line.
#include "core/guard.h"
#include "link/link.h"

namespace tarvik {

void Link::slotAcked(std::int32_t slot) {
    if (slot < 0 || slot >= kSlots) return;
    SlotRecord& s = sendSlots[static_cast<std::size_t>(slot)];

    if (s.cancelled) {
        // The server has dropped what it had on this sequence number; the slot's own frame goes next.
        silently([&] {
            s.cancelled = false;
            s.header.altBit = !s.header.altBit;
            s.transmissions = 0;
        });
        return;
    }
    // A free slot has nothing to deliver: its entry may already hold another message.
    if (s.fragLength <= 0) return;
    if (!s.header.last) {
        silently([&] {
            s.acked = true;
            s.transmissions = 0;
        });
        return;
    }

    // The last fragment: the message is delivered.
    if (s.msgIndex < 0 || s.msgIndex >= kMsgTableSize) return;
    MsgRecord& e = msgTable[static_cast<std::size_t>(s.msgIndex)];
    const std::int32_t fileOffset = e.fileOffset;
    silently([&] { startPending = false; });
    silently([&] {
        if (!e.displayText.empty()) {
            log_.addText1("<SENT> Message Sent OK");
            window_.messageDelivered(e.serial, e.displayText);
        } else if (e.type == msgtype::TransparentTest) {
            log_.addText1("<SENT> Transparent Sent OK");
        } else if (e.type == msgtype::DeviceReset) {
            // The server has started afresh too: the next frame on every sequence number is new.
            for (RxSlot& rx : rxSlots)
                rx.fresh = true;
            log_.addText1("<SENT> Device Reset OK");
        } else {
            log_.addText1("<SENT> Data Sent OK");
        }
    });
    silently([&] {
        e.length = 0;
        e.data.clear();
        e.inFlight = false;
        s.fragLength = 0;
        s.transmissions = 0;
    });
    silently([&] { outboxDelivered(fileOffset); });
}

}  // namespace tarvik
