// The inbound frame parser: item kinds, link-record stamps, the receive window, acknowledgements,
// reassembly, the previous-server mode and bad input.
#include <gtest/gtest.h>

#include <optional>

#include "schedulerfixture.h"

namespace tarvik {
namespace {

struct Dispatched {
    Bytes message;
    bool retry;
    bool fromBackup;
    bool operator==(const Dispatched&) const = default;
};

class Parser : public test::SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        link.beforeDispatch = [this](const Bytes& m, bool retry, bool fromBackup) {
            dispatched.push_back({m, retry, fromBackup});
        };
        rig.log.lines.clear();
    }

    // The event-log line of a frame whose message the dispatcher took: the prefix and its texts.
    static std::string dispatchedLine(const std::string& bearer, const Bytes& message, bool backup = false) {
        test::TempFolder f;
        test::LinkRig other(f.path);
        other.start();
        DispatchResult r;
        if (backup)
            other.link->backupDispatch(message, r);
        else
            other.link->dispatchMessage(message, false, r);
        return "<RX> " + bearer + r.logText;
    }

    // The acknowledgement byte waiting on sequence number n, if any.
    std::optional<int> pendingAck(int n) {
        SeqRecord a = link.ackTable[n];
        if (!a.ack) return std::nullopt;
        return seqtoInt(a);
    }

    std::vector<Dispatched> dispatched;
};

TEST_F(Parser, AnEmptyFrameSetOnlyLightsTheReceiveLamp) {
    const LinkRecord before = link.rfLink;
    link.parse("RF", {}, false);
    EXPECT_EQ(rig.window.rxLit, 1);
    EXPECT_TRUE(rig.log.lines.empty());
    EXPECT_EQ(link.rfLink.lastKeepAlive, before.lastKeepAlive);
}

TEST_F(Parser, EveryItemStampsTheBearerAndChoosesAgain) {
    LinkRecord& rf = link.rfLink;
    rf.state = 23;
    rf.available = 1;
    rf.linkOk = 2;
    rf.unanswered = 2;
    rf.probeCount = 4;
    rf.changed = false;
    link.gsLink.dialRequest = true;
    rig.clock.seconds = 1234.5f;
    link.parse("RF", {0xFF, 0xFF, 0xFF}, false);
    EXPECT_EQ(rf.unanswered, 0);
    EXPECT_EQ(rf.probeCount, 0);
    EXPECT_EQ(rf.lastKeepAlive, 1234.5f);
    EXPECT_EQ(rf.lastProbe, 1234.5f);
    EXPECT_EQ(rf.linkOk, 1);
    EXPECT_TRUE(rf.changed);
    EXPECT_FALSE(link.gsLink.dialRequest);
    EXPECT_EQ(link.activeModem, bearer::RF);
    EXPECT_TRUE(rig.log.lines.empty());

    // An unknown bearer name stamps no record.
    link.internetLink.lastKeepAlive = 1;
    link.parse("Winsock", {0xFF}, false);
    EXPECT_EQ(link.internetLink.lastKeepAlive, 1);
}

TEST_F(Parser, TheGlobalstarMarkerEndsTheServersReasonToKeepTheCallUp) {
    LinkRecord& gs = link.gsLink;
    gs.connectCount = 3;
    rig.clock.seconds = 500;
    link.parse("GS", {0x34, 1, 0x41, 0xFD}, false);
    EXPECT_EQ(gs.lastRx, 500);
    EXPECT_EQ(gs.callReason & 1, 0);
    EXPECT_EQ(gs.connectCount, 0);

    rig.clock.seconds = 600;
    link.parse("GS", {0xFD, 0x36, 1, 0x42}, false);
    EXPECT_EQ(gs.lastRx, 600);
    EXPECT_EQ(gs.callReason & 1, 1);
}

TEST_F(Parser, TheWorkedExampleOnTheRadio) {
    SlotRecord& s = link.sendSlots[1];
    link.formBlock(32, 0, Bytes{1}, 0, 3, GpsFix{}, false, "");
    s.msgIndex = 1;
    s.fragOffset = 1;
    s.fragLength = 2;
    s.header.seq = 1;
    s.header.first = s.header.last = true;
    s.header.altBit = false;
    link.msgTable[1].inFlight = true;

    link.parse("RF", {0xFF, 0x34, 0x02, 0x40, 0x41, 0x85}, false);
    EXPECT_EQ(dispatched, (std::vector<Dispatched>{{{0x40, 0x41}, false, false}}));
    EXPECT_EQ(pendingAck(1), 0xF4);
    EXPECT_EQ(s.fragLength, 0);  // slot 1 completed
    EXPECT_TRUE(rig.log.contains("<SENT> Data Sent OK"));
    EXPECT_TRUE(rig.log.contains(dispatchedLine("RF", {0x40, 0x41})));
}

TEST_F(Parser, AcknowledgementsCompleteOnlyABusySlotWithTheSameAlternatingBit) {
    link.formBlock(32, 0, Bytes{1}, 0, 3, GpsFix{}, false, "");
    SlotRecord& s = link.sendSlots[2];
    s.msgIndex = 1;
    s.fragOffset = 1;
    s.fragLength = 2;
    s.header.last = true;
    s.header.altBit = true;
    link.parse("Internet", {0x88}, false);  // seq 2, other alternating bit: a late acknowledgement
    EXPECT_EQ(s.fragLength, 2);
    link.parse("Internet", {0x8C}, false);  // seq 3: a free slot
    EXPECT_TRUE(rig.log.lines.empty());
    link.parse("Internet", {0x8A}, false);
    EXPECT_EQ(s.fragLength, 0);
}

TEST_F(Parser, ATwoFragmentMessageIsAcknowledgedAtOnceThenAfterItsDispatch) {
    link.parse("Internet", {0x24, 3, 0x40, 'H', 'e'}, false);
    EXPECT_EQ(pendingAck(1), 0xE4);
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{"<RX> Internet Fragment Received"});
    EXPECT_TRUE(dispatched.empty());
    link.ackTable[1].ack = false;  // the scheduler sent it

    link.parse("Internet", {0x16, 3, 'l', 'l', 'o'}, false);
    EXPECT_EQ(dispatched, (std::vector<Dispatched>{{toBytes("@Hello"), false, false}}));
    EXPECT_EQ(pendingAck(1), 0xD6);
    EXPECT_EQ(rig.log.lines.back(), dispatchedLine("Internet", toBytes("@Hello")));
}

TEST_F(Parser, ARetryIsAcknowledgedAgainAndDispatchedAgainAsARetry) {
    link.parse("Internet", {0x36, 2, 0x40, 'A'}, false);
    link.ackTable[1].ack = false;
    link.parse("Internet", {0x37, 2, 0x40, 'A'}, false);  // the toggle bit plays no part
    EXPECT_EQ(dispatched, (std::vector<Dispatched>{{{0x40, 'A'}, false, false}, {{0x40, 'A'}, true, false}}));
    EXPECT_EQ(pendingAck(1), 0xF7);
    EXPECT_EQ(rig.log.lines.back(), dispatchedLine("Internet", {0x40, 'A'}) + " Retry");

    // A retried first fragment is acknowledged again; a retried continuation adds nothing.
    dispatched.clear();
    link.parse("Internet", {0x20, 1, 0x40, 0x20, 1, 0x40}, false);
    link.parse("Internet", {0x12, 1, 'B', 0x12, 1, 'B'}, false);
    EXPECT_EQ(dispatched, (std::vector<Dispatched>{{{0x40, 'B'}, false, false}, {{0x40, 'B'}, true, false}}));
}

TEST_F(Parser, AfterStartUpTheFirstFrameOnEachSequenceNumberIsNew) {
    for (int n = 0; n < kSlots; ++n) {
        link.rxSlots[n].header = inttoSeq(0x30 | (n << 2));
        link.rxSlots[n].lastPayload = {0x40, 'Z'};
    }
    link.sendStart();
    for (int n = 0; n < kSlots; ++n)
        link.parse("RF", {static_cast<std::uint8_t>(0x30 | (n << 2)), 2, 0x40, 'Z'}, false);
    ASSERT_EQ(dispatched.size(), 4u);
    for (const Dispatched& d : dispatched)
        EXPECT_FALSE(d.retry);
}

TEST_F(Parser, OnIridiumNothingIsAcknowledgedButRetriesAreStillTold) {
    link.parse("Iridium", {0x24, 1, 0x40, 0x16, 1, 'x', 0x16, 1, 'x'}, false);
    for (int n = 0; n < kSlots; ++n)
        EXPECT_FALSE(link.ackTable[n].ack) << n;
    EXPECT_EQ(dispatched.size(), 2u);
    EXPECT_TRUE(dispatched[1].retry);
    EXPECT_EQ(rig.log.lines.back(), dispatchedLine("Iridium", {0x40, 'x'}) + " Retry");
}

TEST_F(Parser, ContinuationsWithoutTheirFirstFragmentAreAcknowledgedButNeverDispatched) {
    const std::string orphan = "<RX> RF Fragment Received - no first fragment";
    // Straight after start-up (every sequence number fresh): a middle fragment and a last fragment.
    link.parse("RF", {0x00, 2, 0x20, 0x01}, false);  // seq 0, neither first nor last
    EXPECT_EQ(pendingAck(0), 0xC0);
    link.parse("RF", {0x16, 3, 0x20, 0x05, 0x0A}, false);  // seq 1, last
    EXPECT_EQ(pendingAck(1), 0xD6);
    EXPECT_TRUE(dispatched.empty());
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{orphan, orphan}));
    // Its retry is acknowledged again and still not dispatched.
    link.parse("RF", {0x16, 3, 0x20, 0x05, 0x0A}, false);
    EXPECT_TRUE(dispatched.empty());
    EXPECT_EQ(rig.log.lines.back(), orphan + " Retry");

    // After a whole message, a new continuation does not join it.
    link.parse("RF", {0x38, 2, 0x40, 'A'}, false);   // seq 2, single frame
    link.parse("RF", {0x1A, 2, 0x24, 0x01}, false);  // seq 2, last, other alternating bit
    EXPECT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(rig.log.lines.back(), orphan);

    // A restart in the middle of a message: its rest is an orphan.
    link.parse("RF", {0x2C, 2, 0x40, 'A'}, false);  // seq 3, first
    link.sendStart();
    link.parse("RF", {0x1E, 1, 'B'}, false);  // seq 3, last
    EXPECT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(rig.log.lines.back(), orphan);
    // A new first fragment starts over normally.
    link.parse("RF", {0x2C, 2, 0x40, 'C'}, false);
    link.parse("RF", {0x1E, 1, 'D'}, false);
    EXPECT_EQ(dispatched.back(), (Dispatched{{0x40, 'C', 'D'}, false, false}));
}

// A joined message is bounded: one of exactly kMaxJoinedMessage bytes is dispatched; one that grows past it
// (an endless stream of continuations) is dropped with a line, its fragments still acknowledged and its
// memory given back, and the next message on the same sequence number is joined as usual.
TEST_F(Parser, AJoinedMessageLongerThanTheBoundIsDroppedAndTheLinkGoesOn) {
    constexpr std::size_t bound = 32767;  // Link::kMaxJoinedMessage
    bool alt = false;
    // One fragment on sequence number 1: the header with first/last and the next alternating bit.
    auto fragment = [&](bool first, bool last, const Bytes& payload) {
        alt = !alt;
        const auto header = static_cast<std::uint8_t>((first ? 0x20 : 0) | (last ? 0x10 : 0) | 0x04 | (alt ? 2 : 0));
        Bytes frame{header, static_cast<std::uint8_t>(payload.size())};
        frame.insert(frame.end(), payload.begin(), payload.end());
        link.ackTable[1].ack = false;
        link.parse("Internet", frame, false);
        return pendingAck(1);
    };
    const Bytes block(255, 'x');
    Bytes head = block;
    head[0] = 0x40;  // a text message

    // Exactly the bound: 128 fragments of 255 bytes and a last one of 127.
    fragment(true, false, head);
    for (int i = 0; i < 127; ++i)
        fragment(false, false, block);
    fragment(false, true, Bytes(127, 'y'));
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].message.size(), bound);

    // Past it: dropped at the fragment that would pass it, each fragment after it acknowledged.
    rig.log.lines.clear();
    fragment(true, false, head);
    for (int i = 0; i < 127; ++i)
        fragment(false, false, block);
    EXPECT_EQ(link.rxAssembly[1].size(), 255u * 128);
    EXPECT_TRUE(fragment(false, false, block));
    EXPECT_EQ(rig.log.lines.back(), "<RX> Internet Fragment Received - message longer than 32767 bytes, dropped");
    EXPECT_EQ(link.rxAssembly[1].capacity(), 0u);
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(fragment(false, false, block));
    EXPECT_EQ(link.rxAssembly[1].capacity(), 0u);
    EXPECT_EQ(rig.log.lines.back(), "<RX> Internet Fragment Received - message too long");
    EXPECT_TRUE(fragment(false, true, block));  // the last one too: the server moves on
    EXPECT_EQ(rig.log.lines.back(), "<RX> Internet Fragment Received - message too long");
    EXPECT_EQ(dispatched.size(), 1u);

    // The next message on the same sequence number.
    fragment(true, true, {0x40, 'O', 'K'});
    EXPECT_EQ(dispatched.back(), (Dispatched{{0x40, 'O', 'K'}, false, false}));
}

TEST_F(Parser, TheDeviceResetDeliveredBetweenTwoFragmentsLosesNothing) {
    // The first fragment, then the server's acknowledgement of the unit's Device Reset (which marks every
    // receive slot fresh), then the continuation: the whole message is dispatched and acknowledged.
    link.parse("RF", {0x24, 3, 0x40, 'H', 'i'}, false);  // seq 1, first
    EXPECT_EQ(pendingAck(1), 0xE4);
    link.ackTable[1].ack = false;
    link.parse("RF", {0x80}, false);  // the acknowledgement of slot 0, the Device Reset
    ASSERT_TRUE(rig.log.contains("<SENT> Device Reset OK"));
    link.parse("RF", {0x16, 1, '!'}, false);  // seq 1, last
    EXPECT_EQ(dispatched, (std::vector<Dispatched>{{{0x40, 'H', 'i', '!'}, false, false}}));
    EXPECT_EQ(pendingAck(1), 0xD6);
    EXPECT_EQ(rig.log.lines.back(), dispatchedLine("RF", {0x40, 'H', 'i', '!'}));
}

TEST_F(Parser, AnEmptySingleFrameIsNeitherDispatchedNorAcknowledged) {
    link.parse("RF", {0x34, 0}, false);
    EXPECT_TRUE(dispatched.empty());
    EXPECT_FALSE(pendingAck(1));
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{"<RX> RF Fragment Received"});
}

TEST_F(Parser, BadInputEndsTheFrameSetWithItsLogLine) {
    struct Row {
        Bytes frameSet;
        std::string line;
        int dispatchedBefore;
    };
    const Row rows[] = {
        {{0x34, 10, 1, 2, 3, 4, 5, 6}, "<RX> RF Invalid Length", 0},
        {{0x34}, "<RX> RF Invalid Length", 0},
        {{0x38, 1, 0x0A, 0xC1, 0x34, 1, 0x0A}, "<RX> RF Invalid Sequence Number", 1},
        {{0x34, 1, 0x0A, 0x41, 0xFF}, "<RX> RF Invalid Sequence Number", 1},
    };
    for (const Row& row : rows) {
        dispatched.clear();
        rig.log.lines.clear();
        link.rfLink.lastKeepAlive = 0;
        rig.clock.seconds = 77;
        link.sendStart();
        link.parse("RF", row.frameSet, false);
        EXPECT_EQ(rig.log.lines.back(), row.line);
        EXPECT_EQ(static_cast<int>(dispatched.size()), row.dispatchedBefore);
        // Stamped by the frames before, and for a bad length by the bad frame itself.
        EXPECT_EQ(link.rfLink.lastKeepAlive, row.line.ends_with("Length") || row.dispatchedBefore ? 77 : 0);
    }
}

TEST_F(Parser, TransparentDataAndFileRepliesTakeTheRestOfTheFrameSet) {
    for (std::uint8_t kind : {0xFE, 0xFC}) {
        dispatched.clear();
        link.sendStart();
        link.parse("Internet", {0x34, 1, 0x0A, kind, 0x34, 1, 0x0A}, false);
        EXPECT_EQ(dispatched.size(), 1u);  // the frame after the kind byte is not a frame
    }
}

TEST_F(Parser, FromThePreviousServerOnlyTheBackupDispatchRuns) {
    link.formBlock(32, 0, Bytes{1}, 0, 3, GpsFix{}, false, "");
    SlotRecord& s = link.sendSlots[1];
    s.msgIndex = 1;
    s.fragOffset = 1;
    s.fragLength = 2;
    s.header.last = true;
    LinkRecord& net = link.internetLink;
    net.state = 23;
    net.linkOk = 2;
    net.unanswered = 2;
    link.gsLink.dialRequest = true;
    const Bytes fs{0xFF, 0x84, 0x00, 0, 0x30, 5, 36, 10, 0, 0, 1, 0xFE, 1, 2};
    link.parse("Internet", fs, true);

    EXPECT_EQ(net.unanswered, 2);
    EXPECT_EQ(net.linkOk, 2);
    EXPECT_TRUE(link.gsLink.dialRequest);
    EXPECT_EQ(link.activeModem, bearer::None);
    EXPECT_EQ(s.fragLength, 2);  // the acknowledgement was ignored
    for (int n = 0; n < kSlots; ++n)
        EXPECT_FALSE(link.ackTable[n].ack);
    // The empty frame has no message type: logged and skipped, and the next frame is read from its header.
    EXPECT_EQ(dispatched, (std::vector<Dispatched>{{{36, 10, 0, 0, 1}, false, true}}));
    // The backup dispatch requests the Server IP Settings reply, queued after the frame's log line.
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"<RX> Internet Invalid Length",
                                                       dispatchedLine("Internet", {36, 10, 0, 0, 1}, true),
                                                       "<BUFFER> Server IP Settings"}));
}

}  // namespace
}  // namespace tarvik
