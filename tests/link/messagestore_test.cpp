// The message store: entries, merging, eviction, message numbers, the Device Reset of start-up and the
// probe delays that urgent messages shorten.
#include <gtest/gtest.h>

#include "link/outbox.h"
#include "linkfixture.h"
#include "version.h"

namespace tarvik {
namespace {

// Checks how formBlock turns messages into msgTable entries and what that does to send slots,
// outbox and probe delays. rig.start() puts the Device Reset with number 0 into entry 0, so the
// messages of a test begin at entry 1 and number 1. formBlock first tries to merge a periodic
// report into a pending one, then takes the lowest free entry, and in a full table replaces the
// oldest of the least urgent. Slots refer to entries by index, and fileOffset ties a stored entry
// to its outbox record.
class MessageStore : public ::testing::Test {
protected:
    void SetUp() override { rig.start(); }

    // Fixed values make the encoded reports equal byte for byte, which the merge test relies on.
    static GpsFix fix(bool valid = true) {
        GpsFix f;
        f.latitude = 45.5;
        f.longitude = -73.25;
        f.valid = valid;
        f.fixTime = DateTime::fromParts(2024, 3, 15, 10, 20, 30);
        f.speed = 50;
        f.sector = 2;
        f.heading = 90;
        return f;
    }
    // Priority 6 is that of periodic reports, which merge; a report with 2, the priority of a poll
    // response, is not merged into an earlier one.
    void position(int priority = 6, bool store = false) {
        link.formBlock(190, 0, {}, 0, priority, fix(), store, "");
    }
    void text(int priority, const std::string& t = "x") {
        link.formBlock(254, 0, toBytes(t), 0, priority, fix(), false, t);
    }

    test::TempFolder folder;
    test::LinkRig rig{folder.path};
    Link& link = *rig.link;
};

TEST_F(MessageStore, StartUpPutsTheDeviceResetIntoEntryZeroAndSlotZero) {
    const MsgRecord& e = link.msgTable[0];
    const auto major = static_cast<std::uint8_t>(kVersionMajor),
               minor = static_cast<std::uint8_t>(kVersionMinor);
    EXPECT_EQ(e.data, (Bytes{0, 33, major, minor}));
    EXPECT_EQ(e.length, 4);
    EXPECT_EQ(e.type, 0);
    EXPECT_EQ(e.priority, 0);
    EXPECT_TRUE(e.inFlight);
    // -1 means that the entry has no outbox record; real offsets start at 1.
    EXPECT_EQ(e.fileOffset, -1);
    const SlotRecord& s = link.sendSlots[0];
    EXPECT_EQ(s.msgIndex, 0);
    EXPECT_EQ(s.fragOffset, 1);
    EXPECT_EQ(s.fragLength, 4);
    EXPECT_FALSE(s.acked || s.cancelled);
    EXPECT_EQ(s.transmissions, 0);
    EXPECT_EQ(seqtoInt(link.sendSlots[0].header), 0x70);
    EXPECT_TRUE(link.startPending);
    EXPECT_EQ(link.msgCounter, 0);
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{"<BUFFER> Device Reset"});
    for (int n = 1; n < kSlots; ++n)
        EXPECT_EQ(link.sendSlots[n].fragLength, 0);
    for (int n = 0; n < kSlots; ++n) {
        EXPECT_FALSE(link.ackTable[n].ack);
        EXPECT_TRUE(link.rxSlots[n].fresh);
    }
    EXPECT_EQ(test::usedEntries(link), (std::vector<std::pair<int, std::int32_t>>{{0, 0}}));
}

TEST_F(MessageStore, SendStartClearsWhatWasThere) {
    link.sendSlots[2].fragLength = 7;
    link.sendSlots[3].cancelled = true;
    link.ackTable[1].ack = true;
    link.rxSlots[2].fresh = false;
    // Not stored in the outbox, so sendStart has nothing to reload into entry 1.
    text(3);
    link.sendStart();
    EXPECT_EQ(link.sendSlots[2].fragLength, 0);
    EXPECT_FALSE(link.sendSlots[3].cancelled);
    EXPECT_FALSE(link.ackTable[1].ack);
    EXPECT_TRUE(link.rxSlots[2].fresh);
    EXPECT_EQ(link.msgTable[1].length, 0);
    EXPECT_TRUE(link.msgTable[1].data.empty());
    EXPECT_EQ(link.msgTable[1].serial, 0u);
}

// The scans' stepping helper: used entries only, within the bounds asked for, the last entry included.
TEST(MessageTable, NextUsedEntrySkipsFreeEntriesWithinItsBounds) {
    MsgTable table{};
    // kNoEntry is itself an index into the table, its last, so a scan that runs to kMsgTableSize
    // can return it for a used entry.
    for (int i : {0, 7, kNoEntry}) table[static_cast<std::size_t>(i)].length = 1;
    table[3].length = -1;  // never counts as used
    struct Case {
        // end is exclusive and doubles as the answer for nothing found: from 1 to 7 gives 7,
        // although entry 7 is used, because it lies out of bounds. Compare the result with end
        // before reading the entry.
        int from, end, expected;
    } const cases[] = {{0, kMsgTableSize, 0}, {1, kMsgTableSize, 7}, {8, kMsgTableSize, kNoEntry},
                       {8, kStoreEntries, kStoreEntries}, {kMsgTableSize, kMsgTableSize, kMsgTableSize},
                       {1, 7, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(nextUsedEntry(table, c.from, c.end), c.expected) << c.from << ".." << c.end;
}

TEST_F(MessageStore, NewMessagesTakeTheLowestFreeEntryAndTheNextNumber) {
    text(3, "a");
    text(1, "b");
    link.msgTable[1] = MsgRecord{};  // delivered
    text(5, "c");
    // The third message reuses entry 1 but gets number 3: numbers go on counting and don't follow
    // the index.
    EXPECT_EQ(test::usedEntries(link), (std::vector<std::pair<int, std::int32_t>>{{0, 0}, {1, 3}, {2, 2}}));
    const MsgRecord& e = link.msgTable[1];
    EXPECT_EQ(e.priority, 5);
    EXPECT_EQ(e.type, 254);
    EXPECT_EQ(e.displayText, "c");
    EXPECT_EQ(e.length, 1 + 14 + 1);
    EXPECT_EQ(e.data.back(), 'c');
    EXPECT_EQ(e.lastSendTime, rig.clock.seconds);
    EXPECT_FALSE(e.inFlight);
}

TEST_F(MessageStore, PeriodicReportsMergeIntoTheFirstPendingReportEvenWithFreeEntries) {
    position();
    position();
    const MsgRecord& e = link.msgTable[1];
    EXPECT_EQ(e.length, 28);
    // mergedCount counts the reports added to the first one, and a merge uses up no new message
    // number.
    EXPECT_EQ(e.mergedCount, 1);
    EXPECT_EQ(e.messageNumber, 1);
    Bytes one(e.data.begin(), e.data.begin() + 14);
    EXPECT_EQ(one[0], 190);
    EXPECT_EQ(Bytes(e.data.begin() + 14, e.data.end()), one);
    EXPECT_EQ(link.msgTable[2].length, 0);
    EXPECT_EQ(link.msgCounter, 1);
}

TEST_F(MessageStore, APollResponseIsNeverMergedButALaterPeriodicReportJoinsIt) {
    position(6);
    position(2);  // the poll response
    EXPECT_EQ(link.msgTable[2].length, 14);
    EXPECT_EQ(link.msgTable[1].mergedCount, 0);

    link.msgTable[1] = MsgRecord{};
    // Entry 1 is free again, but merging is tried before a free entry is looked for.
    position(6);
    // The first pending mergeable entry is now the poll response (entry 2), which takes priority 6.
    EXPECT_EQ(link.msgTable[2].length, 28);
    EXPECT_EQ(link.msgTable[2].priority, 6);
    EXPECT_EQ(link.msgTable[1].length, 0);
}

TEST_F(MessageStore, MergeLimits) {
    // 17 reports fill an entry to 238 bytes; the 18th opens a new entry.
    for (int i = 0; i < 18; ++i)
        position();
    // 17 * 14 is 238; an eighteenth report would make 252.
    EXPECT_EQ(link.msgTable[1].length, 17 * 14);
    EXPECT_EQ(link.msgTable[1].mergedCount, 16);
    EXPECT_EQ(link.msgTable[2].length, 14);

    // In flight: never a merge target.
    link.msgTable[2].inFlight = true;
    position();
    EXPECT_EQ(link.msgTable[3].length, 14);

    // Reports with an event code or the no-merge bit neither merge nor receive merges.
    link.formBlock(191, 0, Bytes{1}, 0, 6, fix(), false, "");
    link.formBlock(254, 1, toBytes("x"), 0, 6, fix(), false, "");
    EXPECT_EQ(link.msgTable[4].type, 191);
    EXPECT_EQ(link.msgTable[5].type, 254);
    position();
    EXPECT_EQ(link.msgTable[3].length, 28);
    EXPECT_EQ(link.msgTable[4].length, 15);
    EXPECT_EQ(link.msgTable[5].length, 16);
}

TEST_F(MessageStore, AFullTableEvictsTheLeastUrgentOldestEntryAndCancelsItsSlot) {
    // Entries 1..399 with priorities 1..5 in turn, the numbers rising; entry 0 holds the Device Reset.
    for (int i = 1; i < kStoreEntries; ++i)
        text(1 + i % 5);
    ASSERT_EQ(test::usedEntries(link).size(), 400u);
    // The least urgent are the priority-5 entries 4, 9, 14, ...; the oldest of them is entry 4. It is in
    // flight in slot 2; slot 3 is idle but carried an earlier message of the same entry.
    link.msgTable[4].inFlight = true;
    link.sendSlots[2].msgIndex = 4;
    link.sendSlots[2].fragLength = 16;
    link.sendSlots[3].msgIndex = 4;
    link.sendSlots[3].fragLength = 0;

    text(3, "new");
    EXPECT_EQ(link.msgTable[4].displayText, "new");
    EXPECT_EQ(link.msgTable[4].messageNumber, 400);
    EXPECT_EQ(link.msgTable[4].priority, 3);
    EXPECT_FALSE(link.msgTable[4].inFlight);
    // Slot 2 stays marked as cancelled, so that addFrame sends a cancel frame instead of bytes
    // from the new message now in entry 4. A fragLength above 0 is what makes a slot busy; idle
    // slot 3 isn't cancelled for its stale msgIndex.
    EXPECT_TRUE(link.sendSlots[2].cancelled);
    EXPECT_EQ(link.sendSlots[2].fragLength, 0);
    EXPECT_FALSE(link.sendSlots[3].cancelled);

    // The next victim is the next-oldest priority-5 entry; a message less urgent than everything still
    // replaces it.
    text(10, "least");
    EXPECT_EQ(link.msgTable[9].displayText, "least");
    // Now entry 9 (priority 10) is the least urgent of all.
    text(3, "again");
    EXPECT_EQ(link.msgTable[9].displayText, "again");
}

TEST_F(MessageStore, EvictionLeavesTheVictimsOutboxRecordPending) {
    // Priority 9 makes entry 1 the least urgent, so the text below must replace it.
    for (int i = 1; i < kStoreEntries; ++i)
        position(i == 1 ? 9 : 2, true);  // priority 2: never merged
    ASSERT_EQ(link.msgTable[1].fileOffset, 1);
    text(3);
    EXPECT_EQ(link.msgTable[1].type, 254);
    Bytes file = test::readFile(rig.outboxPath());
    // The evicted message was never delivered; with its record still pending, a later start can
    // load it again.
    EXPECT_EQ(file[0], outbox::kPending);
}

TEST_F(MessageStore, TheMessageNumberWrapsToZero) {
    // One more gives the largest 32-bit value; adding 1 to that would be signed overflow, so the
    // counter goes on from 0.
    link.msgCounter = 2147483646;
    text(3);
    text(3);
    text(3);
    EXPECT_EQ(link.msgTable[1].messageNumber, 2147483647);
    EXPECT_EQ(link.msgTable[2].messageNumber, 0);
    EXPECT_EQ(link.msgTable[3].messageNumber, 1);
}

TEST_F(MessageStore, WaypointListCarriesTheIdsLowByteFirst) {
    link.formBlock(8, 0, {}, 0, 1, fix(), false, "");
    EXPECT_EQ(link.msgTable[1].data, (Bytes{8, 0, 0}));

    // Only the low 16 bits of an id are sent: 300 is 0x012C, giving 2C 01, and 65541 shrinks to 5,
    // giving 05 00.
    for (std::int32_t id : {0x1234, 300, 65536 + 5}) {
        WaypointRecord w;
        w.id = id;
        rig.waypoints.wayPoints.push_back(w);
    }
    link.formBlock(8, 0, {}, 0, 1, fix(), false, "");
    EXPECT_EQ(link.msgTable[2].data, (Bytes{8, 0x34, 0x12, 0x2C, 0x01, 0x05, 0x00}));
}

TEST_F(MessageStore, NonReportsCarryOnlyTheTypeByteAndTheText) {
    link.formBlock(32, 7, toBytes("body"), 0, 1, fix(), false, "");
    EXPECT_EQ(link.msgTable[1].data, (Bytes{32, 'b', 'o', 'd', 'y'}));
    EXPECT_EQ(rig.positioning.firstFixCount, 0);
}

TEST_F(MessageStore, AValidPositionSetsTheFirstFixCount) {
    link.formBlock(155, 0, Bytes{4}, 0, 3, fix(true), false, "");  // no position field
    EXPECT_EQ(rig.positioning.firstFixCount, 0);
    position(6);
    link.formBlock(190, 0, {}, 0, 6, fix(false), false, "");
    EXPECT_EQ(rig.positioning.firstFixCount, 11);
    // A count other than 11 shows that an invalid fix leaves it alone rather than setting it
    // again.
    rig.positioning.firstFixCount = 3;
    link.formBlock(190, 0, {}, 0, 6, fix(false), false, "");
    EXPECT_EQ(rig.positioning.firstFixCount, 3);
}

TEST_F(MessageStore, TheStartupReportAndThePollResponse) {
    link.queueStartupReport(fix());
    const MsgRecord& s = link.msgTable[1];
    EXPECT_EQ(s.type, 155);
    EXPECT_EQ(s.length, 8);
    EXPECT_EQ(s.data.back(), 4);
    EXPECT_EQ(s.data[6] & 0xF0, 0);  // the field stream ends with 4 zero bits
    EXPECT_EQ(s.priority, 3);
    EXPECT_EQ(s.fileOffset, 1);

    EXPECT_FALSE(link.takePollRequest());
    link.pollRequest = true;
    // Taking the request also clears it, so one poll gets one response.
    EXPECT_TRUE(link.takePollRequest());
    EXPECT_FALSE(link.pollRequest);
    link.queuePollResponse(fix());
    const MsgRecord& p = link.msgTable[2];
    EXPECT_EQ(p.type, 190);
    EXPECT_EQ(p.length, 14);
    EXPECT_EQ(p.priority, 2);
    // Offsets count from 1: the startup report's record takes 11 header bytes and 8 data bytes, so
    // the next one begins at 20.
    EXPECT_EQ(p.fileOffset, 1 + 11 + 8);
    EXPECT_EQ(test::readFile(rig.outboxPath()).size(), std::size_t(11 + 8 + 11 + 14));
}

TEST_F(MessageStore, UrgentMessagesShortenTheProbeDelays) {
    auto prime = [&] {
        for (LinkRecord* r :
             {&link.internetLink, &link.satLink, &link.rfLink, &link.iridiumLink, &link.gsLink})
            r->probeDelay = 300;
        link.rfLink.probeDelay = 90;
        link.gsLink.probeCount = 2;
    };
    struct Case {
        int priority;
        float others, rf, gs;
    };
    // At priorities 0 and 3 the delays drop to 0, that of GS to 120. At 4 and 5 the others come
    // down to 120, while RF's 90 and GS's 300 stay. At 6 and 10 nothing changes.
    for (Case c : {Case{0, 0, 0, 120}, Case{3, 0, 0, 120}, Case{4, 120, 90, 300}, Case{5, 120, 90, 300},
                   Case{6, 300, 90, 300}, Case{10, 300, 90, 300}}) {
        // The previous case has lowered some delays, so each one needs them restored.
        prime();
        text(c.priority);
        EXPECT_EQ(link.internetLink.probeDelay, c.others) << c.priority;
        EXPECT_EQ(link.satLink.probeDelay, c.others) << c.priority;
        EXPECT_EQ(link.iridiumLink.probeDelay, c.others) << c.priority;
        EXPECT_EQ(link.rfLink.probeDelay, c.rf) << c.priority;
        EXPECT_EQ(link.gsLink.probeDelay, c.gs) << c.priority;
    }
    // Globalstar keeps its long delay once it has been probed five times.
    prime();
    link.gsLink.probeCount = 5;
    text(1);
    EXPECT_EQ(link.gsLink.probeDelay, 300.0f);
    prime();
    // 120 is an upper bound for GS: a delay of 100, already shorter, is not raised to it.
    link.gsLink.probeDelay = 100;
    text(1);
    EXPECT_EQ(link.gsLink.probeDelay, 100.0f);
}

}  // namespace
}  // namespace tarvik
