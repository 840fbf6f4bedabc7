// The transmit scheduler in virtual time: fragmenting, time-outs and gaps, give-up, the start-up gate,
// bearer failure and failover, probes, expiry and the queue statistics.
#include <gtest/gtest.h>

#include <cmath>

#include "schedulerfixture.h"

namespace tarvik {
namespace {

class Scheduler : public test::SchedulerTest {};

// The data frames of a unit frame set: (header, payload length), acknowledgement bytes skipped.
std::vector<std::pair<int, int>> dataFrames(const Bytes& fs) {
    std::vector<std::pair<int, int>> v;
    std::size_t p = 0;
    while (p < fs.size() && (fs[p] & 0x80))
        ++p;
    while (p + 1 < fs.size()) {
        v.emplace_back(fs[p], fs[p + 1]);
        p += 2 + fs[p + 1];
    }
    return v;
}

TEST_F(Scheduler, ASixHundredByteMessageGoesAs255And255And90EachOnThePassAfterTheAck) {
    ready(bearer::Internet);
    startupDone();
    queue(600, 3);

    std::vector<int> fragments;
    for (int round = 0; round < 3; ++round) {
        pass();
        auto sent = senders.take();
        ASSERT_EQ(sent.size(), 1u) << round;
        auto frames = dataFrames(sent[0].frameSet);
        ASSERT_EQ(frames.size(), 1u);
        fragments.push_back(frames[0].second);
        // Nothing more goes while the fragment awaits its acknowledgement.
        pass();
        pass();
        EXPECT_TRUE(senders.take().empty());
        serverSends({ackFor(0)});
    }
    EXPECT_EQ(fragments, (std::vector<int>{255, 255, 90}));
    pass();
    EXPECT_TRUE(senders.take().empty());
    EXPECT_TRUE(test::usedEntries(link).empty());
    EXPECT_TRUE(rig.log.contains("<SENT> Data Sent OK"));
}

TEST_F(Scheduler, WithTheRadioConfiguredTwoAcksLeave250BytesSoA300ByteMessageStartsWith248) {
    rig.settings.rfActive = true;  // configured, even though the Internet carries the frame set
    ready(bearer::Internet);
    startupDone();
    for (int n : {1, 2}) {
        link.ackTable[n] = inttoSeq(0x30 | (n << 2));
        link.ackTable[n].ack = true;
        link.ackTable[n].fromUnit = true;
    }
    queue(300, 3);
    pass();
    auto sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& fs = sent[0].frameSet;
    EXPECT_EQ(fs.size(), 252u);
    EXPECT_EQ(fs[0], 0xF4);
    EXPECT_EQ(fs[1], 0xF8);
    EXPECT_EQ(dataFrames(fs), (std::vector<std::pair<int, int>>{{0x62, 248}}));
}

TEST_F(Scheduler, GiveUpByPriority) {
    struct Row {
        int priority;
        int sendsBeforeGiveUp;  // 0: never gives up
    };
    for (const Row row : {Row{0, 0}, Row{1, 3}, Row{2, 0}, Row{3, 0}, Row{10, 1}}) {
        SCOPED_TRACE(row.priority);
        test::TempFolder f;
        test::LinkRig r(f.path);
        r.clock.seconds = 1000;
        r.start();
        Link& l = *r.link;
        l.internetLink.state = 23;
        l.chooseActive();
        l.slotAcked(0);
        l.formBlock(row.priority == 10 ? 36 : 32, 0, Bytes{1, 2}, 0, row.priority, GpsFix{}, false, "");
        int sends = 0;
        for (int i = 0; i < 8; ++i) {
            r.clock.advance(15);
            l.doSend();
            sends += static_cast<int>(r.senders.take().size());
            l.parse("Internet", {0xFF}, false);  // the server hears; the bearer does not fail
        }
        if (row.sendsBeforeGiveUp == 0) {
            EXPECT_EQ(sends, 8);
            EXPECT_GT(l.sendSlots[0].fragLength, 0);
            EXPECT_GT(l.msgTable[0].length, 0);
        } else {
            EXPECT_EQ(sends, row.sendsBeforeGiveUp);
            EXPECT_EQ(l.sendSlots[0].fragLength, 0);
            EXPECT_TRUE(l.sendSlots[0].cancelled);
            EXPECT_EQ(l.msgTable[0].length, 0);
            EXPECT_FALSE(l.msgTable[0].inFlight);
        }
    }
}

TEST_F(Scheduler, AfterAGiveUpTheNextMessageInThatSlotSendsTheCancelFrameFirst) {
    ready(bearer::Internet);
    startupDone();
    queue(5, 10, 36);  // Server IP Settings: sent once
    pass();
    senders.take();
    pass(15);
    ASSERT_TRUE(senders.take().empty());  // given up at the time-out, nothing to send
    ASSERT_TRUE(link.sendSlots[0].cancelled);

    queue(4, 3);
    pass();
    auto sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    const std::uint8_t header = static_cast<std::uint8_t>(0x40 | 0x20 | 0x10);  // altBit flipped back
    EXPECT_EQ(sent[0].frameSet, (Bytes{header, 0x01, 0x0A}));

    // The cancel's acknowledgement flips the alternating bit; the data frame goes at the next resend.
    serverSends({ackFor(0)});
    EXPECT_FALSE(link.sendSlots[0].cancelled);
    pass();
    EXPECT_TRUE(senders.take().empty());
    pass(15);
    sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    // Its second transmission from the slot: the toggle bit is set.
    EXPECT_EQ(sent[0].frameSet, (Bytes{static_cast<std::uint8_t>(header | 0x03), 4, 32, 0x55, 0x55, 0x55}));
}

TEST_F(Scheduler, NoNewMessageBeforeTheDeviceResetIsDeliveredExceptOnIridium) {
    ready(bearer::Internet);
    queue(3, 3);
    pass();
    auto sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frameSet, (Bytes{0x72, 4, 0, 33, sent[0].frameSet[4], sent[0].frameSet[5]}));

    // Acknowledgements and resends still go; the new message waits.
    link.ackTable[3] = inttoSeq(0xFC);
    pass(15);
    sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frameSet[0], 0xFC);
    // Priority 0 flips the alternating bit on every transmission; the toggle bit flips too.
    EXPECT_EQ(dataFrames(sent[0].frameSet), (std::vector<std::pair<int, int>>{{0x71, 4}}));

    // Delivered: the message goes at once.
    serverSends({ackFor(0)});
    EXPECT_FALSE(link.startPending);
    pass();
    sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(dataFrames(sent[0].frameSet).size(), 1u);

    // On Iridium the message goes along with the Device Reset.
    test::TempFolder f;
    test::LinkRig r(f.path);
    r.start();
    r.link->iridiumLink.state = 23;
    r.link->iridiumLink.available = 1;
    r.link->chooseActive();
    r.link->formBlock(32, 0, Bytes{7}, 0, 3, GpsFix{}, false, "");
    r.clock.advance(1);
    r.link->doSend();
    ASSERT_EQ(r.senders.sent.size(), 1u);
    EXPECT_EQ(r.senders.sent[0].bearer, bearer::Iridium);
    EXPECT_EQ(dataFrames(r.senders.sent[0].frameSet).size(), 2u);
}

TEST_F(Scheduler, BlockDropsPendingAcknowledgementsUnsent) {
    ready(bearer::Internet);
    startupDone();
    rig.window.block = true;
    link.ackTable[2] = inttoSeq(0xF8);
    pass();
    EXPECT_TRUE(senders.take().empty());
    EXPECT_FALSE(link.ackTable[2].ack);

    rig.window.block = false;
    link.ackTable[2] = inttoSeq(0xF8);
    pass();
    auto sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frameSet, (Bytes{0xF8}));
}

TEST_F(Scheduler, OnTheSatelliteTerminalAnAckPendingOneSecondAfterADataSendGoesTwoSecondsLater) {
    ready(bearer::Sat);
    startupDone();
    queue(3, 3);
    pass(1);
    ASSERT_EQ(senders.take().size(), 1u);
    const float sentAt = rig.clock.seconds;
    EXPECT_EQ(link.satLink.minGap, 3.0f);

    pass(1);  // one second later the server's frame arrives
    link.parse("Sat", {0x34, 1, 0x41}, false);
    float ackAt = 0;
    for (int i = 0; i < 20 && ackAt == 0; ++i) {
        pass(0.25);
        auto sent = senders.take();
        if (!sent.empty()) {
            EXPECT_EQ(sent[0].frameSet, (Bytes{0xF4}));
            ackAt = rig.clock.seconds;
        }
    }
    EXPECT_EQ(ackAt - sentAt, 3.0f);
}

TEST_F(Scheduler, RetransmissionTimeOutAndGapByBearer) {
    struct Row {
        std::int32_t bearer;
        double r;
        float timeout;  // for a frame set of 102 bytes
        float gap;
        const char* line;
    };
    const Row rows[] = {
        {bearer::Sat, 0.5, 15, 3, "<TX> Sat - Buffered Data"},
        {bearer::Internet, 0.5, 15, 1, "<TX> Internet - Buffered Data"},
        {bearer::RF, 0, 10 + 102 / 120.0f, 1, "<TX> RF - Buffered Data"},
        {bearer::RF, 0.999999, 10 + 10 * 0.999999f + 102 / 120.0f, 1, "<TX> RF - Buffered Data"},
        {bearer::GS, 0.5, 3 + 102 / 960.0f, 1, "<TX> Globalstar - Buffered Data"},
        {bearer::Iridium, 0.5, 0, 0, "<TX> Iridium - Buffered Data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(bearerName(row.bearer)) + " r=" + std::to_string(row.r));
        test::TempFolder f;
        test::LinkRig r(f.path);
        r.clock.seconds = 1000;
        r.random.value = row.r;
        r.start();
        Link& l = *r.link;
        LinkRecord& rec = *l.linkRecord(row.bearer);
        rec.state = row.bearer == bearer::GS ? 21 : 23;
        rec.available = 1;
        l.chooseActive();
        ASSERT_EQ(l.activeModem, row.bearer);
        l.slotAcked(0);
        l.formBlock(32, 0, Bytes(99, 1), 0, 3, GpsFix{}, false, "");
        r.clock.advance(1);
        l.doSend();
        ASSERT_EQ(r.senders.sent.size(), 1u);
        EXPECT_EQ(r.senders.take()[0].frameSet.size(), 102u);
        EXPECT_FLOAT_EQ(rec.retxTimeout, row.timeout);
        EXPECT_EQ(rec.minGap, row.gap);
        EXPECT_EQ(rec.lastDataSend, r.clock.seconds);
        EXPECT_EQ(rec.lastSend, r.clock.seconds);
        EXPECT_EQ(rec.lastProbe, r.clock.seconds);
        EXPECT_EQ(rec.unanswered, 1);
        EXPECT_TRUE(r.log.contains(row.line));

        // The frame goes again when the time-out has run out, not before.
        if (row.timeout > 0.2f) {
            r.clock.advance(row.timeout - 0.1);
            l.doSend();
            EXPECT_TRUE(r.senders.take().empty());
        }
        r.clock.advance(0.2);
        l.doSend();
        EXPECT_EQ(r.senders.take().size(), 1u);
    }
}

TEST_F(Scheduler, FailureRowsByBearer) {
    struct Row {
        std::int32_t bearer;
        int state, available, linkOk;
        float probeDelay;
        bool lampOff;
    };
    const Row rows[] = {
        {bearer::Sat, 0, 0, 2, 60, false}, {bearer::Internet, 23, 1, 2, 60, false},
        {bearer::RF, 23, 1, 2, 60, false}, {bearer::Iridium, 0, 0, 1, 7, false},
        {bearer::GS, 22, 0, 2, 300, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(bearerName(row.bearer));
        test::TempFolder f;
        test::LinkRig r(f.path);
        r.clock.seconds = 1000;
        r.start();
        Link& l = *r.link;
        LinkRecord& rec = *l.linkRecord(row.bearer);
        rec.state = row.bearer == bearer::GS ? 21 : 23;
        rec.available = 1;
        rec.awaiting = true;
        rec.dialRequest = true;
        l.chooseActive();
        l.slotAcked(0);
        l.formBlock(32, 0, Bytes{1}, 0, 6, GpsFix{}, false, "");  // priority 6 leaves the probe delays
        rec.probeDelay = 7;
        for (int i = 0; i < 3; ++i) {
            r.clock.advance(31);
            l.doSend();
        }
        ASSERT_EQ(r.senders.take().size(), 3u);
        EXPECT_EQ(rec.unanswered, 3);
        rec.changed = false;
        r.clock.advance(31);
        l.doSend();

        EXPECT_TRUE(r.senders.take().empty());  // no other bearer
        EXPECT_EQ(rec.unanswered, 0);
        EXPECT_EQ(rec.state, row.state);
        EXPECT_EQ(rec.available, row.available);
        EXPECT_EQ(rec.linkOk, row.linkOk);
        EXPECT_EQ(rec.probeDelay, row.probeDelay);
        EXPECT_TRUE(rec.changed);
        if (row.bearer == bearer::Sat || row.bearer == bearer::Iridium || row.bearer == bearer::GS) {
            EXPECT_FALSE(rec.awaiting);
        }
        if (row.bearer == bearer::GS) {
            EXPECT_FALSE(rec.dialRequest);
        }
        EXPECT_EQ(!r.window.tx.empty() && r.window.tx.back() == std::make_pair(false, 1), row.lampOff);
        EXPECT_EQ(l.activeModem, bearer::None);
        EXPECT_GT(l.sendSlots[0].fragLength, 0);  // the frame stays in its slot
    }
}

TEST_F(Scheduler, AClosedPortCountsAsUnansweredAndFailsTheBearer) {
    ready(bearer::Internet);
    startupDone();
    queue(3, 3);
    senders.open = false;
    for (int i = 0; i < 3; ++i)
        pass();
    EXPECT_TRUE(senders.take().empty());
    EXPECT_FALSE(rig.log.contains("<TX> Internet - Buffered Data"));
    EXPECT_EQ(link.internetLink.unanswered, 3);
    pass();
    EXPECT_EQ(link.internetLink.linkOk, 2);
    EXPECT_EQ(link.activeModem, bearer::None);
}

TEST_F(Scheduler, AFailedBearerHandsTheSamePassToTheNextOneOnlyIfThatOneCanTakeIt) {
    // RF fails; the Internet is ready and takes the frame set in the same pass.
    ready(bearer::RF);
    link.internetLink.state = 23;
    startupDone();
    queue(3, 3);
    for (int i = 0; i < 3; ++i)
        pass(31);
    ASSERT_EQ(senders.take().size(), 3u);
    pass(31);
    auto sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bearer, bearer::Internet);
    EXPECT_EQ(link.internetLink.unanswered, 1);
    EXPECT_EQ(link.lastSent.bearer, bearer::Internet);

    // The Internet fails in turn; Globalstar is only dialling: the frame set is not written to its modem.
    link.gsLink.state = 17;
    link.gsLink.available = 1;
    link.internetLink.unanswered = 3;
    pass(16);
    EXPECT_EQ(link.activeModem, bearer::GS);
    EXPECT_TRUE(senders.take().empty());
    EXPECT_EQ(link.gsLink.unanswered, 0);
    EXPECT_GT(link.sendSlots[0].fragLength, 0);

    // On line: the frames go at the next pass.
    link.gsLink.state = 21;
    pass();
    sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bearer, bearer::GS);
}

TEST_F(Scheduler, ServerAddressRepliesAlsoGoToThePreviousServerWhenThereIsOne) {
    struct Row {
        std::array<std::int16_t, 4> server, previous;
        int type;
        int globalstarSends;
        bool internetBoth;
    };
    const Row rows[] = {
        {{10, 0, 0, 1}, {10, 0, 0, 2}, 36, 2, true},
        {{10, 0, 0, 1}, {0, 0, 0, 0}, 36, 1, false},  // no previous server
        {{10, 0, 0, 1}, {10, 0, 0, 1}, 36, 1, true},  // the same address (the Internet sender compares)
        {{10, 0, 0, 1}, {10, 0, 0, 2}, 32, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        for (std::int32_t b : {bearer::GS, bearer::Internet}) {
            test::TempFolder f;
            test::LinkRig r(f.path);
            Settings& s = r.settings;
            s.gsAddress1 = s.ipAddress1 = row.server[0];
            s.gsAddress2 = s.ipAddress2 = row.server[1];
            s.gsAddress3 = s.ipAddress3 = row.server[2];
            s.gsAddress4 = s.ipAddress4 = row.server[3];
            s.gsPrevAddress1 = s.prevAddress1 = row.previous[0];
            s.gsPrevAddress2 = s.prevAddress2 = row.previous[1];
            s.gsPrevAddress3 = s.prevAddress3 = row.previous[2];
            s.gsPrevAddress4 = s.prevAddress4 = row.previous[3];
            s.gsReceivePort = 5001;
            s.gsTransmitPort = 5002;
            r.start();
            LinkRecord& rec = *r.link->linkRecord(b);
            rec.state = b == bearer::GS ? 21 : 23;
            rec.available = 1;
            r.link->chooseActive();
            r.link->slotAcked(0);
            r.link->formBlock(row.type, 0, Bytes{1, 2, 3, 4}, 0, 3, GpsFix{}, false, "");
            r.clock.advance(1);
            r.link->doSend();
            auto sent = r.senders.take();
            if (b == bearer::GS) {
                ASSERT_EQ(sent.size(), static_cast<std::size_t>(row.globalstarSends));
                EXPECT_EQ(sent[0].address, row.server);
                EXPECT_EQ(sent[0].sourcePort, 5001);
                EXPECT_EQ(sent[0].destinationPort, 5002);
                if (sent.size() == 2) {
                    EXPECT_EQ(sent[1].address, row.previous);
                }
            } else {
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].both, row.internetBoth);
            }
        }
    }
}

TEST_F(Scheduler, AFragmentTooLongForANewlyConfiguredRadioStartsItsMessageAgain) {
    ready(bearer::Internet);
    startupDone();
    queue(600, 3);
    pass();
    ASSERT_EQ(senders.take()[0].frameSet.size(), 257u);
    rig.settings.rfActive = true;  // the largest frame set is now 252 bytes

    pass(15);
    auto sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    // The slot was cancelled and the message, back in the queue, entered it again from its first byte:
    // the cancel frame goes first.
    EXPECT_EQ(sent[0].frameSet.size(), 3u);
    EXPECT_EQ(sent[0].frameSet[1], 0x01);
    EXPECT_EQ(sent[0].frameSet[2], 0x0A);
    EXPECT_TRUE(link.msgTable[0].inFlight);
    EXPECT_EQ(link.sendSlots[0].fragOffset, 1);
    EXPECT_EQ(link.sendSlots[0].fragLength, 250);

    // Then the whole message in fragments that fit.
    serverSends({ackFor(0)});
    std::vector<int> fragments;
    for (int i = 0; i < 3; ++i) {
        pass(15);
        sent = senders.take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_LE(sent[0].frameSet.size(), 252u);
        fragments.push_back(dataFrames(sent[0].frameSet)[0].second);
        serverSends({ackFor(0)});
    }
    EXPECT_EQ(fragments, (std::vector<int>{250, 250, 100}));
    EXPECT_TRUE(test::usedEntries(link).empty());
}

TEST_F(Scheduler, OldTransparentPollsAndPagerNotices) {
    ready(bearer::Internet);
    startupDone();
    queue(1, 1, 80);  // entry 0, in flight after the next pass
    pass();
    ASSERT_EQ(senders.take().size(), 1u);
    queue(1, 1, 80);  // entry 1, queued a pass later
    queue(2, 3);      // entry 2, another type: kept
    link.msgTable[2].pagerNumber = 42;
    rig.senders.gpsOpen = true;

    pass(29.5);  // entries 1 and 2 are in slots 1 and 2 now
    EXPECT_EQ(link.msgTable[0].length, 1);
    EXPECT_TRUE(link.msgTable[1].inFlight);
    EXPECT_TRUE(rig.senders.gpsWritten.empty());
    pass(0.5);
    for (int i : {0, 1}) {
        EXPECT_EQ(link.msgTable[i].length, 0) << i;
        EXPECT_FALSE(link.msgTable[i].inFlight) << i;
        EXPECT_TRUE(link.sendSlots[i].cancelled) << i;
        EXPECT_EQ(link.sendSlots[i].fragLength, 0) << i;
    }
    EXPECT_EQ(link.msgTable[2].length, 2);
    EXPECT_GT(link.sendSlots[2].fragLength, 0);
    ASSERT_EQ(rig.senders.gpsWritten.size(), 1u);
    EXPECT_EQ(toString(rig.senders.gpsWritten[0]), "$60D000423NO LINK\r");
    EXPECT_TRUE(rig.log.contains("<TX> Pager NO LINK"));
    EXPECT_EQ(link.msgTable[2].pagerNumber, 0);

    // Without the GPS port nothing is written and the number stays.
    link.msgTable[2].pagerNumber = 7;
    rig.senders.gpsOpen = false;
    pass(60);
    EXPECT_EQ(rig.senders.gpsWritten.size(), 1u);
    EXPECT_EQ(link.msgTable[2].pagerNumber, 7);
}

TEST_F(Scheduler, NothingIsSentOutsideTheBearerGate) {
    struct Row {
        std::int32_t bearer;
        int state;
        bool sends;
    };
    for (const Row row :
         {Row{bearer::Iridium, 23, true}, Row{bearer::Iridium, 26, false}, Row{bearer::GS, 21, true},
          Row{bearer::GS, 17, false}, Row{bearer::GS, 30, false}}) {
        SCOPED_TRACE(std::string(bearerName(row.bearer)) + " " + std::to_string(row.state));
        test::TempFolder f;
        test::LinkRig r(f.path);
        r.start();
        LinkRecord& rec = *r.link->linkRecord(row.bearer);
        rec.state = row.state;
        rec.available = 1;
        r.link->chooseActive();
        ASSERT_EQ(r.link->activeModem, row.bearer);
        r.clock.advance(1);
        r.link->doSend();
        EXPECT_EQ(!r.senders.sent.empty(), row.sends);
    }
}

// ---- probes -----------------------------------------------------------------------------------------

class Probes : public test::SchedulerTest {
protected:
    // A failed bearer whose probe is due after `delay` seconds from now; no bearer is active.
    LinkRecord& failed(std::int32_t b, float delay) {
        LinkRecord& r = *link.linkRecord(b);
        r.state = 23;
        r.available = 1;
        r.linkOk = 2;
        r.probeDelay = delay;
        r.lastProbe = rig.clock.seconds;
        link.chooseActive();
        return r;
    }
    // Runs passes until the probe step has moved on (probeCount grew); returns the seconds waited. Far
    // from the due time it jumps in whole seconds, then goes on in half seconds.
    double untilProbe(LinkRecord& r) {
        const std::int32_t k = r.probeCount;
        double waited = 0;
        while (r.probeCount == k && waited < 40000) {
            const double left = r.probeDelay - rig.time.elapsedSeconds(r.lastProbe);
            const double step = left > 2 ? std::floor(left) - 1 : 0.5;
            pass(step);
            waited += step;
        }
        return waited;
    }
};

TEST_F(Probes, InternetProbesComeInThreesWithLongerWaitsUpTo480Seconds) {
    for (double rv : {0.0, 0.999999}) {
        SCOPED_TRACE(rv);
        rig.random.value = rv;
        LinkRecord& r = failed(bearer::Internet, 60);
        r.probeCount = 0;
        senders.take();
        EXPECT_EQ(untilProbe(r), 60.0);  // the first probe: 60 s after the last data send
        for (int k = 0; k < 17; ++k) {
            const int j = k / 3;
            const float expected = k % 3 == 2
                                       ? static_cast<float>((j < 5 ? 30.0 * std::pow(2, j) : 480) + 30 * rv)
                                       : static_cast<float>(5 + 5 * rv);
            ASSERT_EQ(r.probeCount, k + 1);
            EXPECT_FLOAT_EQ(r.probeDelay, expected) << k;
            auto sent = senders.take();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].frameSet, (Bytes{0x00}));
            EXPECT_FALSE(sent[0].both);
            const double waited = untilProbe(r);
            EXPECT_GE(waited, expected);
            EXPECT_LT(waited, expected + 0.51);
        }
        EXPECT_TRUE(rig.log.contains("<TX> Internet - Network Check"));
        EXPECT_EQ(r.unanswered, 0);  // probes do not count
    }
}

TEST_F(Probes, TheSatelliteTerminalIsInitialisedAgainAtEveryFourthProbe) {
    for (double rv : {0.0, 0.999999}) {
        SCOPED_TRACE(rv);
        rig.random.value = rv;
        LinkRecord& r = failed(bearer::Sat, 0);
        r.probeCount = 0;
        for (int k = 0; k < 12; ++k) {
            untilProbe(r);
            const float expected = static_cast<float>((k < 10 ? 30.0 * std::pow(2, k) : 30720) + 30 * rv);
            EXPECT_FLOAT_EQ(r.probeDelay, expected) << k;
            auto sent = senders.take();
            if (k % 4 == 3) {
                EXPECT_TRUE(sent.empty()) << k;
                EXPECT_EQ(r.state, 0);
                EXPECT_EQ(r.available, 0);
                // The terminal comes back ready (its machine); the back-off goes on from its stamp.
                r.state = 23;
                r.available = 1;
            } else {
                ASSERT_EQ(sent.size(), 1u) << k;
                EXPECT_EQ(sent[0].frameSet, (Bytes{0x00}));
                EXPECT_EQ(r.lastProbe, rig.clock.seconds);
            }
        }
    }
}

TEST_F(Probes, TheRadioIsProbedOnlyWhileSomethingWaitsButItsBackOffStepsOn) {
    for (double rv : {0.0, 0.999999}) {
        SCOPED_TRACE(rv);
        rig.random.value = rv;
        LinkRecord& r = failed(bearer::RF, 0);
        r.probeCount = 0;
        for (int k = 0; k < 12; ++k) {
            link.queuedItems = k >= 2 ? 1 : 0;
            untilProbe(r);
            const float expected = static_cast<float>((k < 10 ? 60.0 * std::pow(2, k) : 3840) + 30 * rv);
            EXPECT_FLOAT_EQ(r.probeDelay, expected) << k;
            EXPECT_EQ(senders.take().size(), k >= 2 ? 1u : 0u) << k;
        }
    }
}

TEST_F(Probes, GlobalstarIsOfferedAgainWhenSomethingWaits) {
    for (double rv : {0.0, 0.999999}) {
        SCOPED_TRACE(rv);
        rig.random.value = rv;
        LinkRecord& r = *link.linkRecord(bearer::GS);
        for (int k = 0; k < 9; ++k) {
            r.state = 4;
            r.available = 1;
            r.linkOk = 2;
            r.probeCount = k;
            r.probeDelay = 0;
            link.queuedItems = 0;
            pass();
            EXPECT_EQ(r.linkOk, 2);  // nothing waits: nothing at all
            link.queuedItems = 1;
            pass();
            EXPECT_EQ(r.linkOk, 1);
            EXPECT_EQ(link.activeModem, bearer::GS);
            const float expected = static_cast<float>((k < 7 ? 300.0 * std::pow(2, k) : 19200) + 30 * rv);
            EXPECT_FLOAT_EQ(r.probeDelay, expected) << k;
            EXPECT_EQ(r.probeCount, k + 1);
            EXPECT_TRUE(senders.take().empty());
        }
    }
}

// ---- queue statistics and the frame-set record ------------------------------------------------------

TEST_F(Scheduler, CountOutbox) {
    link.countOutbox();
    EXPECT_EQ(link.queuedSlots, 1);  // the Device Reset
    EXPECT_EQ(link.queuedItems, 1);
    EXPECT_EQ(link.queuedUrgent, 1);

    queue(3, 5);
    queue(3, 6);
    link.msgTable[2].mergedCount = 2;
    struct Running : FileTransferReplies {
        bool transferRunning() const override { return true; }
        void fileTransferReply(std::string_view, const Bytes&) override {}
    } fileTransfer;
    link.connectFileTransfer(fileTransfer);
    link.countOutbox();
    EXPECT_EQ(link.queuedSlots, 3);
    EXPECT_EQ(link.queuedItems, 1 + 1 + 3 + 1);
    EXPECT_EQ(link.queuedUrgent, 1 + 1 + 1);
}

TEST_F(Scheduler, EachFrameSetRecordsWhichSlotsItCarried) {
    ready(bearer::Iridium);
    queue(3, 3);
    link.ackTable[2] = inttoSeq(0xF8);
    pass();
    ASSERT_EQ(senders.sent.size(), 1u);
    const SentFrameSet& s = link.lastSent;
    EXPECT_EQ(s.bearer, bearer::Iridium);
    EXPECT_EQ(s.length, senders.sent[0].frameSet.size());
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_EQ(s.frames[0].slot, 0);
    EXPECT_EQ(s.frames[0].header, 0x72);
    EXPECT_EQ(s.frames[1].slot, 1);
    EXPECT_EQ(s.frames[1].fragOffset, 1);
    EXPECT_EQ(s.frames[1].fragLength, 3);
    EXPECT_FALSE(s.frames[1].cancel);
    EXPECT_TRUE(link.stillCarries(s.frames[0]));
    EXPECT_TRUE(link.stillCarries(s.frames[1]));

    // Once slot 1 is delivered and its next content goes out, the old frame is no longer there.
    link.slotAcked(1);
    EXPECT_FALSE(link.stillCarries(s.frames[1]));
    const CarriedFrame deviceReset = s.frames[0];
    pass();  // priority 0: another transmission flips the alternating bit
    EXPECT_FALSE(link.stillCarries(deviceReset));
}

}  // namespace
}  // namespace tarvik
