// Frame headers, acknowledgement bytes and the frames a send slot puts into a frame set.
#include "link/frames.h"

#include <gtest/gtest.h>

#include "linkfixture.h"
#include "version.h"

namespace tarvik {
namespace {

// Checks how a one-byte frame header converts to a SeqRecord and back, how acknowledgement bytes
// and the frame set limit are derived, and what addFrame writes for a send slot. The conversions
// need no Link; the AddFrame tests build one and call rig.start() first, which fills entry 0 and
// slot 0 with the Device Reset. addFrame follows the slot's msgIndex to its message, cuts out the
// fragment by 1-based offset and length, appends header, length and data to txBuffer and lowers
// room by the bytes added.
TEST(FrameHeader, EveryByteUnpacksToItsBitsAndPacksBack) {
    for (int v = 0; v < 256; ++v) {
        SeqRecord r = inttoSeq(v);
        EXPECT_EQ(r.toggle, (v & 1) != 0) << v;
        EXPECT_EQ(r.altBit, (v & 2) != 0) << v;
        EXPECT_EQ(r.seq, (v >> 2) & 3) << v;
        EXPECT_EQ(r.last, (v & 16) != 0) << v;
        EXPECT_EQ(r.first, (v & 32) != 0) << v;
        EXPECT_EQ(r.fromUnit, (v & 64) != 0) << v;
        EXPECT_EQ(r.ack, (v & 128) != 0) << v;
        EXPECT_EQ(seqtoInt(r), v);
    }
}

TEST(FrameHeader, ASequenceNumberOutOfRangeIsPackedAsZeroAndCorrectedInTheRecord) {
    for (std::int16_t bad : {std::int16_t(5), std::int16_t(4), std::int16_t(-1), std::int16_t(32767)}) {
        SeqRecord r;
        r.seq = bad;
        r.first = true;
        r.toggle = true;
        // 0x21 is first (32) plus toggle (1). Shifted unchecked, a seq of 4 would become 16 and
        // set the bit of last.
        EXPECT_EQ(seqtoInt(r), 0x21) << bad;
        EXPECT_EQ(r.seq, 0) << bad;
    }
}

TEST(FrameHeader, DeviceResetHeaderIsFirstLastFromUnit) {
    SeqRecord r = inttoSeq(0x70);
    EXPECT_TRUE(r.first && r.last && r.fromUnit);
    EXPECT_FALSE(r.toggle || r.altBit || r.ack);
    EXPECT_EQ(r.seq, 0);
    EXPECT_EQ(seqtoInt(r), 0x70);
}

// The low six bits of the server header come back unchanged, with ack (128) and fromUnit (64) set:
// 0x36 becomes 0xF6.
TEST(FrameHeader, AcknowledgementBytesAreSentAsComputedEvenWhereTheyLookLikeServerItems) {
    struct Case {
        int serverHeader, ack;
    };
    // 0xFC and 0xFF equal special first bytes of the server direction; the unit sends them anyway.
    for (Case c : {Case{0x3C, 0xFC}, Case{0x3F, 0xFF}, Case{0x36, 0xF6}, Case{0x34, 0xF4}, Case{0x00, 0xC0}})
        EXPECT_EQ(ackByte(inttoSeq(c.serverHeader)), c.ack) << c.serverHeader;
}

TEST(FrameHeader, TheLargestFrameSetFollowsTheConfiguredBearers) {
    struct Case {
        bool pdt, rf, iridium, internet;
        int max;
    };
    // With PDT or RF active the limit is 252, even beside Iridium; Iridium without them gives 336.
    // The Internet flag changes nothing: with no bearer configured the limit is 1020, as with
    // Internet alone.
    for (Case c : {Case{false, false, false, true, 1020}, Case{false, true, false, true, 252},
                   Case{true, false, true, false, 252}, Case{false, false, true, true, 336},
                   Case{false, true, true, false, 252}, Case{false, false, false, false, 1020}}) {
        Settings s;
        s.pdtActive = c.pdt;
        s.rfActive = c.rf;
        s.iridiumActive = c.iridium;
        s.cdpdActive = c.internet;
        EXPECT_EQ(maxFrameSet(s), c.max) << c.pdt << c.rf << c.iridium << c.internet;
    }
}

class AddFrame : public ::testing::Test {
protected:
    test::TempFolder folder;
    test::LinkRig rig{folder.path};
    Link& link = *rig.link;
};

TEST_F(AddFrame, TheDeviceResetLeavesSlotZeroAsHeader0x70AndGoesOutFirstAs0x72) {
    rig.start();
    EXPECT_EQ(seqtoInt(link.sendSlots[0].header), 0x70);

    std::int32_t room = 1020;
    link.addFrame(0, room);
    const auto major = static_cast<std::uint8_t>(kVersionMajor),
               minor = static_cast<std::uint8_t>(kVersionMinor);
    EXPECT_EQ(link.txBuffer, (Bytes{0x72, 4, 0, 33, major, minor}));
    EXPECT_EQ(room, 1014);
    EXPECT_EQ(link.sendSlots[0].transmissions, 1);

    // A priority-0 message flips its alternating bit before every transmission; the toggle bit after it.
    link.txBuffer.clear();
    // The first call sent 0x72 and then set the toggle, leaving 0x73; clearing the alternating bit
    // now gives 0x71.
    link.addFrame(0, room);
    EXPECT_EQ(link.txBuffer[0], 0x71);
}

TEST_F(AddFrame, APendingAcknowledgementAndANewThreeByteMessageInSlotOne) {
    rig.start();
    // The acknowledgement of a server frame with header 0x36, as the parser queues it.
    SeqRecord owed = inttoSeq(0x36);
    owed.ack = owed.fromUnit = true;
    link.ackTable[1] = owed;
    // A three-byte message of priority 3 enters slot 1, whose alternating bit was false.
    link.formBlock(4, 0, toBytes("ab"), 0, 3, GpsFix{}, false, "");
    ASSERT_EQ(link.msgTable[1].data, (Bytes{4, 'a', 'b'}));
    SlotRecord& s = link.sendSlots[1];
    // The fields add up to 0x76: fromUnit 64, first 32, last 16, seq 1 as 4, altBit 2. At priority
    // 3 addFrame leaves altBit alone and flips only the toggle, after sending.
    s.header = SeqRecord{};
    s.header.altBit = true;  // flipped on entry
    s.header.seq = 1;
    s.header.first = s.header.last = s.header.fromUnit = true;
    s.msgIndex = 1;
    s.fragOffset = 1;
    s.fragLength = 3;

    link.txBuffer = {static_cast<std::uint8_t>(seqtoInt(link.ackTable[1]))};
    // The acknowledgement byte already in the buffer counts against the limit; the frame takes
    // five more bytes, leaving 1014.
    std::int32_t room = 1020 - 1;
    link.addFrame(1, room);
    EXPECT_EQ(link.txBuffer, (Bytes{0xF6, 0x76, 0x03, 4, 'a', 'b'}));
    EXPECT_EQ(room, 1014);
    EXPECT_TRUE(s.header.toggle);
}

TEST_F(AddFrame, ACancelFrameIsThreeBytesWhateverTheFragment) {
    rig.start();
    Bytes body(300, 'x');
    link.formBlock(12, 0, body, 0, 3, GpsFix{}, false, "");
    SlotRecord& s = link.sendSlots[2];
    s.header = SeqRecord{};
    s.header.seq = 2;
    // Header 0x68 is fromUnit 64, first 32 and seq 2 as 8. last stays false because 200 bytes
    // don't reach the end of the 301-byte message.
    s.header.first = s.header.fromUnit = true;
    s.msgIndex = 1;
    s.fragOffset = 1;
    s.fragLength = 200;
    s.cancelled = true;
    std::int32_t room = 252;
    link.addFrame(2, room);
    EXPECT_EQ(link.txBuffer, (Bytes{0x68, 0x01, 0x0A}));
    EXPECT_EQ(room, 249);

    // A Server IP Settings message sends its data frame even from a cancelled slot.
    link.msgTable[1].type = msgtype::ServerIpSettings;
    link.txBuffer.clear();
    // Offset 101 lies in the run of x after the type byte. The header is now 0x69 because the
    // cancel frame, too, flipped the toggle after it was sent.
    s.fragOffset = 101;
    s.fragLength = 2;
    link.addFrame(2, room);
    EXPECT_EQ(link.txBuffer, (Bytes{0x69, 2, 'x', 'x'}));
}

TEST_F(AddFrame, TransmissionsStopCountingAt255) {
    rig.start();
    link.sendSlots[0].transmissions = 254;
    std::int32_t room = 1020;
    link.addFrame(0, room);
    link.addFrame(0, room);
    EXPECT_EQ(link.sendSlots[0].transmissions, 255);
}

TEST_F(AddFrame, AFragmentOutsideItsMessageIsLoggedAndAddsNothing) {
    rig.start();
    link.sendSlots[0].fragLength = 9;  // the Device Reset has 4 bytes
    std::int32_t room = 1020;
    link.addFrame(0, room);
    // A refused fragment leaves no stray header byte in the buffer and uses up no room.
    EXPECT_TRUE(link.txBuffer.empty());
    EXPECT_EQ(room, 1020);
    EXPECT_TRUE(rig.log.containsPrefix("<ERROR> addFrame ("));
}

}  // namespace
}  // namespace tarvik
