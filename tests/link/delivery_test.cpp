// What the server's acknowledgement of a send slot does: end a cancel, move on to the next fragment, or
// deliver the message (log line, message view, compose box, receive window, outbox file).
#include <gtest/gtest.h>

#include <filesystem>

#include "schedulerfixture.h"

namespace tarvik {
namespace {

class Delivery : public test::SchedulerTest {
protected:
    // Puts entry `index`'s message into send slot n as its only fragment (or the first of several).
    SlotRecord& inSlot(int n, int index, bool last = true) {
        MsgRecord& e = link.msgTable[index];
        e.inFlight = true;
        SlotRecord& s = link.sendSlots[n];
        s = SlotRecord{};
        s.msgIndex = static_cast<std::int16_t>(index);
        s.fragOffset = 1;
        s.fragLength = static_cast<std::int16_t>(last ? e.length : 1);
        s.header.seq = static_cast<std::int16_t>(n);
        s.header.first = true;
        s.header.last = last;
        s.header.fromUnit = true;
        s.transmissions = 2;
        return s;
    }
    int queueText(const std::string& display, bool store = false, int type = 32) {
        link.formBlock(type, 0, Bytes{1, 2}, 0, 3, GpsFix{}, store, display);
        for (int i = kStoreEntries - 1; i >= 0; --i)
            if (link.msgTable[i].length > 0 && link.msgTable[i].messageNumber == link.msgCounter) return i;
        return -1;
    }
};

TEST_F(Delivery, AnAcknowledgedCancelNeverDeliversEvenForALastFragment) {
    const int e = queueText("hello");
    SlotRecord& s = inSlot(1, e);
    s.cancelled = true;
    rig.log.lines.clear();
    link.slotAcked(1);
    EXPECT_FALSE(s.cancelled);
    EXPECT_TRUE(s.header.altBit);
    EXPECT_EQ(s.transmissions, 0);
    EXPECT_GT(s.fragLength, 0);
    EXPECT_GT(link.msgTable[e].length, 0);
    EXPECT_TRUE(rig.log.lines.empty());
    EXPECT_TRUE(rig.window.shown.empty());
    EXPECT_TRUE(link.startPending);
}

TEST_F(Delivery, AnIntermediateFragmentLetsTheSchedulerMoveOn) {
    const int e = queueText("");
    SlotRecord& s = inSlot(2, e, false);
    link.slotAcked(2);
    EXPECT_TRUE(s.acked);
    EXPECT_EQ(s.transmissions, 0);
    EXPECT_EQ(s.fragLength, 1);
    EXPECT_GT(link.msgTable[e].length, 0);
    EXPECT_TRUE(link.startPending);
}

TEST_F(Delivery, TheLastFragmentDeliversByKind) {
    struct Row {
        int type;
        std::string display;
        const char* line;
        bool delivered;
    };
    const Row rows[] = {
        {254, "On my way", "<SENT> Message Sent OK", true},
        {254, "Emergency Trigger On", "<SENT> Message Sent OK", true},
        {80, "", "<SENT> Transparent Sent OK", false},
        {32, "", "<SENT> Data Sent OK", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line + std::string(" ") + row.display);
        test::TempFolder f;
        test::LinkRig r(f.path);
        r.start();
        Link& l = *r.link;
        const std::uint64_t serial = l.formBlock(row.type, 0, Bytes{1}, 0, 3, GpsFix{}, false, row.display);
        l.msgTable[1].inFlight = true;
        SlotRecord& s = l.sendSlots[3];
        s.msgIndex = 1;
        s.fragOffset = 1;
        s.fragLength = static_cast<std::int16_t>(l.msgTable[1].length);
        s.header.last = true;
        s.transmissions = 1;
        r.log.lines.clear();

        l.slotAcked(3);
        EXPECT_EQ(r.log.lines, std::vector<std::string>{row.line});
        // The window shows the text and decides by the serial whether the compose box was locked on it.
        EXPECT_EQ(r.window.delivered.size(), row.delivered ? 1u : 0u);
        if (row.delivered) {
            EXPECT_EQ(r.window.delivered[0], std::make_pair(serial, row.display));
        }
        EXPECT_FALSE(l.startPending);
        EXPECT_EQ(l.msgTable[1].length, 0);
        EXPECT_TRUE(l.msgTable[1].data.empty());
        EXPECT_EQ(s.fragLength, 0);
        EXPECT_EQ(s.transmissions, 0);
        EXPECT_GT(l.msgTable[0].length, 0);  // the Device Reset is still there
    }
}

TEST_F(Delivery, TheDeviceResetClearsTheStartGateAndMarksTheReceiveWindowFresh) {
    for (RxSlot& rx : link.rxSlots)
        rx.fresh = false;
    link.slotAcked(0);
    EXPECT_FALSE(link.startPending);
    for (const RxSlot& rx : link.rxSlots)
        EXPECT_TRUE(rx.fresh);
    EXPECT_TRUE(rig.log.contains("<SENT> Device Reset OK"));
    EXPECT_EQ(link.msgTable[0].length, 0);
    EXPECT_EQ(link.sendSlots[0].fragLength, 0);
}

TEST_F(Delivery, AFreeSlotHasNothingToDeliver) {
    const int e = queueText("x");
    link.sendSlots[2] = SlotRecord{};
    link.sendSlots[2].msgIndex = static_cast<std::int16_t>(e);
    link.sendSlots[2].header.last = true;
    rig.log.lines.clear();
    link.slotAcked(2);
    EXPECT_GT(link.msgTable[e].length, 0);
    EXPECT_TRUE(rig.log.lines.empty());
    link.slotAcked(7);  // no such slot
    EXPECT_TRUE(rig.log.lines.empty());
}

TEST_F(Delivery, StoredMessagesMarkTheirRecordAndTheLastOneDeletesTheOutbox) {
    const int a = queueText("", true);
    const int b = queueText("", true);
    ASSERT_TRUE(std::filesystem::exists(rig.outboxPath()));
    const std::int32_t recordA = link.msgTable[a].fileOffset;

    inSlot(1, a);
    link.slotAcked(1);
    Bytes file = test::readFile(rig.outboxPath());
    ASSERT_GT(file.size(), static_cast<std::size_t>(recordA));
    EXPECT_EQ(file[static_cast<std::size_t>(recordA - 1)], 0);                      // sent
    EXPECT_EQ(file[static_cast<std::size_t>(link.msgTable[b].fileOffset - 1)], 1);  // still pending

    inSlot(2, b);
    link.slotAcked(2);
    EXPECT_FALSE(std::filesystem::exists(rig.outboxPath()));
}

}  // namespace
}  // namespace tarvik
