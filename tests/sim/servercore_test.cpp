// The server core: acknowledgements, retries, reassembly, cancels, fragmentation and retransmission of the
// server's own messages, silence, and the unit's protocol departures.
#include <gtest/gtest.h>

#include "dispatch/frameset.h"
#include "dispatch/messages.h"
#include "dispatch/servercore.h"
#include "simtest.h"

namespace dispatchsim {
namespace {

Bytes hex(const char* text) {
    return *fromHex(text);
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A unit header: fromUnit set.
std::uint8_t unitHeader(int seq, bool first, bool last, bool alt, bool toggle = false) {
    Header h;
    h.fromUnit = true;
    h.seq = seq;
    h.first = first;
    h.last = last;
    h.altBit = alt;
    h.toggle = toggle;
    return h.pack();
}

Bytes filled(std::size_t n, std::uint8_t first) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i == 0 ? first : (i * 7) & 0xFF);
    return b;
}

struct Core : ::testing::Test {
    test::Records records;
    CoreOptions options;
    std::unique_ptr<ServerCore> core;

    void SetUp() override { core = std::make_unique<ServerCore>(options, records.sink()); }
    void remake() { core = std::make_unique<ServerCore>(options, records.sink()); }
};

TEST_F(Core, DeviceResetIsAcknowledgedAndRecorded) {
    Bytes reply = core->receive(hex("72 04 00 21 04 04"), 0);
    EXPECT_EQ(reply, hex("b2"));
    ASSERT_EQ(core->messages().size(), 1u);
    EXPECT_EQ(core->messages()[0].bytes, hex("00 21 04 04"));
    auto msg = records.of("message");
    ASSERT_EQ(msg.size(), 1u);
    EXPECT_EQ(msg[0].text("name"), "Device Reset");
    EXPECT_EQ(msg[0].number("type"), 0);
    EXPECT_EQ(records.count("unit-reset"), 1u);
    EXPECT_EQ(records.count("violation"), 0u);
}

TEST_F(Core, TheExampleUnitFrameSetCompletesSlotOneAndIsAnswered) {
    // Two server messages: slot 0 goes out with header 32, slot 1 with header 36.
    int first = core->queue(textMessage(bytesOf("x")));
    int second = core->queue(textMessage(bytesOf("y")));
    auto items = readServerFrameSet(core->poll(0));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].byte, 0x32);
    EXPECT_EQ(items[1].byte, 0x36);

    Bytes reply = core->receive(hex("f6 76 03 61 62 63"), 100);
    EXPECT_EQ(reply, hex("b6"));  // the acknowledgement of 76, nothing else due
    EXPECT_EQ(core->delivered(), std::vector<int>{second});
    ASSERT_EQ(core->messages().size(), 1u);
    EXPECT_EQ(core->messages()[0].bytes, hex("616263"));
    EXPECT_EQ(core->messages()[0].seq, 1);
    EXPECT_EQ(core->inFlightCount(), 1u);  // the first still waits for its acknowledgement
    EXPECT_NE(first, second);
    EXPECT_EQ(records.count("violation"), 0u);
}

TEST_F(Core, RetriesAreAcknowledgedAgainButRecordedOnce) {
    Bytes fs = cat({{unitHeader(1, true, true, true), 3}, hex("9b0102")});
    EXPECT_EQ(core->receive(fs, 0), Bytes{serverAckFor(fs[0])});
    // The same frame again, its toggle bit flipped as on every retransmission: still a retry.
    Bytes again = fs;
    again[0] ^= 0x01;
    EXPECT_EQ(core->receive(again, 15000), Bytes{serverAckFor(again[0])});
    EXPECT_EQ(core->messages().size(), 1u);
    ASSERT_EQ(records.count("retry"), 1u);
    EXPECT_EQ(records.of("frame-in")[1].flag("retry"), true);

    // Same alternating bit with another payload: new content (the unit changed its message).
    Bytes other = cat({{fs[0], 3}, hex("9b0103")});
    core->receive(other, 16000);
    EXPECT_EQ(core->messages().size(), 2u);
    // The other alternating bit with the same payload: new as well.
    Bytes flipped = cat({{unitHeader(1, true, true, false), 3}, hex("9b0103")});
    core->receive(flipped, 17000);
    EXPECT_EQ(core->messages().size(), 3u);
}

TEST_F(Core, ReassemblesFragmentsAndIgnoresRetriedOnes) {
    // A 600-byte message in fragments of 255, 255 and 90 on slot 2, each with the other alternating bit.
    Bytes msg = filled(600, 0xFE);
    Bytes f1 = cat({{unitHeader(2, true, false, true), 255}, Bytes(msg.begin(), msg.begin() + 255)});
    Bytes f2 = cat({{unitHeader(2, false, false, false), 255}, Bytes(msg.begin() + 255, msg.begin() + 510)});
    Bytes f3 = cat({{unitHeader(2, false, true, true), 90}, Bytes(msg.begin() + 510, msg.end())});
    EXPECT_EQ(core->receive(f1, 0), Bytes{serverAckFor(f1[0])});
    EXPECT_EQ(core->receive(f2, 200), Bytes{serverAckFor(f2[0])});
    EXPECT_EQ(core->receive(f2, 15200), Bytes{serverAckFor(f2[0])});  // its acknowledgement was lost
    EXPECT_TRUE(core->messages().empty());
    EXPECT_EQ(core->receive(f3, 15400), Bytes{serverAckFor(f3[0])});
    EXPECT_EQ(core->receive(f3, 30400), Bytes{serverAckFor(f3[0])});  // a retried last fragment
    ASSERT_EQ(core->messages().size(), 1u);
    EXPECT_EQ(core->messages()[0].bytes, msg);
    EXPECT_EQ(core->messages()[0].fragments, 3);
    EXPECT_EQ(records.count("retry"), 2u);
    EXPECT_EQ(records.count("violation"), 0u);
}

TEST_F(Core, CancelFrameDropsThePartialMessage) {
    Bytes msg = filled(300, 0x9B);
    Bytes f1 = cat({{unitHeader(0, true, false, true), 255}, Bytes(msg.begin(), msg.begin() + 255)});
    core->receive(f1, 0);
    // The message is given up; a new one enters the slot and first sends the cancel frame.
    Bytes cancel = {unitHeader(0, true, true, false), 0x01, 0x0A};
    EXPECT_EQ(core->receive(cancel, 15000), Bytes{serverAckFor(cancel[0])});
    auto c = records.of("cancel");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].number("dropped"), 255);
    // After its acknowledgement the data frame follows with the other alternating bit.
    Bytes real = {unitHeader(0, true, true, true), 0x02, 0x9B, 0x07};
    core->receive(real, 15200);
    ASSERT_EQ(core->messages().size(), 1u);
    EXPECT_EQ(core->messages()[0].bytes, hex("9b07"));
    EXPECT_EQ(records.count("violation"), 0u);
}

TEST_F(Core, ContinuationWithoutFirstFragmentIsAcknowledgedButNotRecorded) {
    Bytes orphan = {unitHeader(3, false, true, true), 0x02, 0x41, 0x42};
    EXPECT_EQ(core->receive(orphan, 0), Bytes{serverAckFor(orphan[0])});
    EXPECT_TRUE(core->messages().empty());
    ASSERT_EQ(records.count("violation"), 1u);
}

TEST_F(Core, ProbesAndAckOnlyFrameSetsGetAFiller) {
    EXPECT_EQ(core->receive(hex("00"), 0), hex("ff"));
    EXPECT_EQ(records.count("probe"), 1u);
    EXPECT_EQ(core->receive(hex("c0"), 10), hex("ff"));  // an acknowledgement for nothing in flight
    EXPECT_EQ(records.of("ack-in")[0].flag("matched"), false);
}

TEST_F(Core, FragmentsItsOwnMessagesAndAdvancesOnlyOnTheMatchingAcknowledgement) {
    Bytes msg = filled(600, 0x40);
    int id = core->queue(msg);
    auto items = readServerFrameSet(core->poll(0));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].byte, 0x22);  // seq 0, first, alternating bit 1 (new content), toggle 0
    EXPECT_EQ(items[0].payload, Bytes(msg.begin(), msg.begin() + 255));
    EXPECT_TRUE(core->poll(100).empty());  // nothing more until the acknowledgement

    // An acknowledgement with the other alternating bit is a stale one: nothing moves.
    EXPECT_EQ(core->receive(hex("c0"), 200), hex("ff"));
    EXPECT_TRUE(core->poll(300).empty());

    items = readServerFrameSet(core->receive(Bytes{unitAckFor(0x22)}, 400));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].byte, 0x00);  // seq 0, neither first nor last, alternating bit 0
    EXPECT_EQ(items[0].payload, Bytes(msg.begin() + 255, msg.begin() + 510));

    items = readServerFrameSet(core->receive(Bytes{unitAckFor(0x00)}, 600));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].byte, 0x12);  // last, alternating bit 1
    EXPECT_EQ(items[0].payload, Bytes(msg.begin() + 510, msg.end()));

    EXPECT_EQ(core->receive(Bytes{unitAckFor(0x12)}, 800), hex("ff"));
    EXPECT_EQ(core->delivered(), std::vector<int>{id});
    EXPECT_EQ(core->inFlightCount(), 0u);
    EXPECT_EQ(records.count("violation"), 0u);
}

TEST_F(Core, AcknowledgementThatDoesNotCopyTheFrameBitsIsAViolation) {
    core->queue(textMessage(bytesOf("x")));
    core->poll(0);  // header 32
    // Right sequence number and alternating bit, but `first` and `last` clear: taken, and reported.
    core->receive(hex("c2"), 100);
    EXPECT_EQ(core->delivered().size(), 1u);
    EXPECT_EQ(records.count("violation"), 1u);
}

TEST_F(Core, RetransmitsWithTheToggleFlippedAndGivesUp) {
    options.retransmitMs = 3000;
    options.maxTransmissions = 3;
    remake();
    core->queue(textMessage(bytesOf("hi")));
    EXPECT_EQ(readServerFrameSet(core->poll(0))[0].byte, 0x32);
    EXPECT_TRUE(core->poll(2999).empty());
    EXPECT_EQ(readServerFrameSet(core->poll(3000))[0].byte, 0x33);  // same frame, toggle 1
    EXPECT_EQ(readServerFrameSet(core->poll(6000))[0].byte, 0x32);
    EXPECT_TRUE(core->poll(9000).empty());
    EXPECT_EQ(records.count("give-up"), 1u);
    EXPECT_EQ(core->inFlightCount(), 0u);
    // An acknowledgement of any of the three transmissions would have matched; now it is stale.
    core->receive(hex("f3"), 9100);
    EXPECT_EQ(records.of("ack-in").back().flag("matched"), false);
}

TEST_F(Core, FillsFreeSlotsInOrderWithinTheFrameSetLimit) {
    options.maxFrameSet = 600;
    remake();
    for (int i = 0; i < 5; ++i)
        core->queue(filled(255, 0x40));
    auto items = readServerFrameSet(core->poll(0));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].header.seq, 0);
    EXPECT_EQ(items[1].header.seq, 1);
    EXPECT_EQ(items[2].header.seq, 2);
    EXPECT_EQ(items[2].payload.size(), 600u - 2 * 257 - 2);  // cut to the room left
    EXPECT_FALSE(items[2].header.last);
    EXPECT_EQ(core->queuedCount(), 2u);
    EXPECT_EQ(core->inFlightCount(), 3u);
    // Slot 3 is filled by the next frame set.
    items = readServerFrameSet(core->poll(10));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].header.seq, 3);
}

TEST_F(Core, DeviceResetRestartsMessagesInFlightFromTheirFirstFragment) {
    Bytes msg = filled(400, 0x40);
    core->queue(msg);
    core->poll(0);                                // fragment 1, header 22
    core->receive(Bytes{unitAckFor(0x22)}, 100);  // fragment 2 goes out, header 10 (last, alt 0)
    ASSERT_EQ(records.of("frame-out").back().text("header"), "10");

    // The unit restarted: it no longer holds fragment 1.
    auto items = readServerFrameSet(core->receive(hex("72 04 00 21 04 04"), 200));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].byte, 0xB2);  // the Device Reset's acknowledgement first
    EXPECT_EQ(items[1].byte, 0x22);  // then fragment 1 again, alternating bit flipped
    EXPECT_EQ(items[1].payload, Bytes(msg.begin(), msg.begin() + 255));
}

TEST_F(Core, SilenceIgnoresEverythingUntilResumed) {
    core->queue(textMessage(bytesOf("x")));
    core->poll(0);
    core->setSilent(true);
    EXPECT_TRUE(core->receive(hex("00"), 100).empty());
    EXPECT_TRUE(core->receive(hex("72 04 00 21 04 04"), 200).empty());
    EXPECT_TRUE(core->poll(10000).empty());
    EXPECT_TRUE(core->messages().empty());
    EXPECT_EQ(records.count("ignored"), 2u);
    core->setSilent(false);
    // The answer carries the resend that fell due meanwhile (and so needs no filler).
    auto items = readServerFrameSet(core->receive(hex("00"), 10100));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].byte, 0x33);
}

TEST_F(Core, WithheldAcknowledgementMakesTheUnitRetry) {
    core->withholdAcks(1);
    Bytes fs = {unitHeader(1, true, true, true), 0x01, 0x9B};
    EXPECT_EQ(core->receive(fs, 0), hex("ff"));
    EXPECT_EQ(records.count("ack-withheld"), 1u);
    EXPECT_EQ(core->receive(fs, 15000), Bytes{serverAckFor(fs[0])});
    EXPECT_EQ(core->messages().size(), 1u);
}

TEST_F(Core, DroppedFrameIsNeitherAcknowledgedNorRecorded) {
    int calls = 0;
    core->dropFrame = [&](int seq, const Header&, const Bytes&) { return seq == 2 && calls++ == 0; };
    Bytes fs = {unitHeader(2, true, true, true), 0x01, 0x9B};
    EXPECT_EQ(core->receive(fs, 0), hex("ff"));
    EXPECT_TRUE(core->messages().empty());
    EXPECT_EQ(core->receive(fs, 15000), Bytes{serverAckFor(fs[0])});  // the retransmission is new to us
    EXPECT_EQ(core->messages().size(), 1u);
    EXPECT_EQ(records.count("retry"), 0u);
}

TEST_F(Core, ProtocolDeparturesOfTheUnitAreRecorded) {
    struct Case {
        const char* frameSet;
        const char* what;
        std::size_t messages;
    };
    const Case cases[] = {
        {"", "empty frame set", 0},
        {"74 01 9b c0", "acknowledgement", 1},        // acknowledgement after a data frame
        {"c0 c0", "second acknowledgement", 0},       // two for one sequence number
        {"74 00 c0", "zero-length", 0},               // no message, not acknowledged
        {"30 01 9b", "neither", 0},                   // bit 6 clear: not a unit header
        {"74 05 9b", "runs past the end", 0},         // length beyond the frame set
        {"74 01 9b 76 01 9b", "two data frames", 2},  // one slot twice in one frame set
    };
    for (const Case& c : cases) {
        remake();
        records.clear();
        core->receive(hex(c.frameSet), 0);
        auto v = records.of("violation");
        ASSERT_FALSE(v.empty()) << c.frameSet;
        EXPECT_NE(v[0].text("what")->find(c.what), std::string::npos)
            << c.frameSet << ": " << *v[0].text("what");
        EXPECT_EQ(core->messages().size(), c.messages) << c.frameSet;
    }
    options.unitMaxFrameSet = 252;
    remake();
    records.clear();
    core->receive(cat({{0x74, 255}, Bytes(255, 0x9B)}), 0);
    ASSERT_EQ(records.count("violation"), 1u);
    EXPECT_NE(records.of("violation")[0].text("what")->find("more than 252"), std::string::npos);
}

}  // namespace
}  // namespace dispatchsim
