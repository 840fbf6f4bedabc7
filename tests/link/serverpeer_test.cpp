// The link protocol against the simulated dispatch server in the same process: the unit's frame sets go to
// the server's core, its answers come back to the parser, in virtual time. The server is written from the
// protocol's rules with its own codecs (tests/sim), so a mistake shared by both ends cannot hide.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "dispatch/messages.h"
#include "dispatch/servercore.h"
#include "link/outbox.h"
#include "schedulerfixture.h"

namespace tarvik {
namespace {

// A unit and the server, joined by a lossless link unless a test loses frame sets on purpose.
class Peer {
public:
    explicit Peer(test::LinkRig& unit) : unit_(&unit) { newServer({}); }

    // A fresh server with these options.
    void newServer(dispatchsim::CoreOptions options) {
        core = std::make_unique<dispatchsim::ServerCore>(
            options, [this](const dispatchsim::Record& r) { records.push_back(r); });
    }

    // The unit restarted: another Link in the same program folder.
    void attach(test::LinkRig& unit) { unit_ = &unit; }

    // One 200 ms tick of the unit's scheduler; every frame set it sends reaches the server, whose answer
    // and due frames come straight back.
    void tick() {
        unit_->clock.advance(0.2);
        nowMs += 200;
        unit_->link->doSend();
        unit_->link->countOutbox();
        for (const auto& s : unit_->senders.take()) {
            if (loseFromUnit > 0) {
                --loseFromUnit;
                continue;
            }
            toUnit(core->receive(s.frameSet, nowMs));
        }
        toUnit(core->poll(nowMs));
    }

    template <class Pred>
    bool runUntil(Pred done, double seconds = 60) {
        for (int i = 0; i < seconds * 5; ++i) {
            if (done()) return true;
            tick();
        }
        return done();
    }

    void toUnit(const Bytes& frameSet) {
        if (frameSet.empty()) return;
        if (holdToUnit) {
            held.push_back(frameSet);
            return;
        }
        unit_->link->parse(bearerName(unit_->link->activeModem), frameSet, false);
    }

    std::size_t count(const std::string& ev) const {
        std::size_t n = 0;
        for (const auto& r : records)
            n += r.ev == ev ? 1 : 0;
        return n;
    }
    std::vector<std::string> violations() const {
        std::vector<std::string> v;
        for (const auto& r : records)
            if (r.ev == "violation") v.push_back(r.text("what").value_or(""));
        return v;
    }

    std::unique_ptr<dispatchsim::ServerCore> core;
    dispatchsim::ServerCore& server() { return *core; }
    std::vector<dispatchsim::Record> records;
    std::int64_t nowMs = 0;
    int loseFromUnit = 0;     // frame sets from the unit lost on the way
    bool holdToUnit = false;  // frame sets to the unit are kept back in `held`
    std::vector<Bytes> held;

private:
    test::LinkRig* unit_;
};

class ServerPeer : public ::testing::Test {
protected:
    void SetUp() override {
        rig.clock.seconds = 3600;
        rig.start();
        rig.link->queueStartupReport(GpsFix{});
        rig.link->internetLink.state = 23;
        rig.link->chooseActive();
        rig.link->beforeDispatch = [this](const Bytes& m, bool retry, bool) {
            dispatched.push_back({m, retry});
        };
    }

    // Start-up done: the Device Reset and the start-up report are delivered.
    void started() {
        ASSERT_TRUE(peer.runUntil(
            [&] { return peer.server().messages().size() == 2 && test::usedEntries(link).empty(); }));
        rig.log.lines.clear();
        peer.records.clear();
    }

    test::TempFolder folder;
    test::LinkRig rig{folder.path};
    Link& link = *rig.link;
    Peer peer{rig};
    std::vector<std::pair<Bytes, bool>> dispatched;
};

TEST_F(ServerPeer, TheDeviceResetIsDeliveredThenTheStartupReportAndTheOutboxGoes) {
    ASSERT_TRUE(std::filesystem::exists(rig.outboxPath()));
    ASSERT_TRUE(peer.runUntil(
        [&] { return peer.server().messages().size() == 2 && test::usedEntries(link).empty(); }));

    const auto& m = peer.server().messages();
    EXPECT_EQ(m[0].bytes[0], 0);  // Device Reset
    EXPECT_EQ(m[0].bytes.size(), 4u);
    EXPECT_EQ(m[0].bytes[1], 33);
    EXPECT_EQ(m[1].bytes[0], 155);  // the start-up report
    EXPECT_EQ(peer.count("unit-reset"), 1u);

    const auto& log = rig.log.lines;
    auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    ASSERT_LT(at("<SENT> Device Reset OK"), static_cast<long>(log.size()));
    ASSERT_LT(at("<SENT> Data Sent OK"), static_cast<long>(log.size()));
    EXPECT_LT(at("<SENT> Device Reset OK"), at("<SENT> Data Sent OK"));
    EXPECT_FALSE(link.startPending);
    EXPECT_FALSE(std::filesystem::exists(rig.outboxPath()));
    EXPECT_TRUE(peer.violations().empty()) << peer.violations()[0];
}

// One frame set acknowledges several stored messages: the parse marks every delivered record sent before it
// returns (with one sync for all of them) and leaves the others pending.
TEST_F(ServerPeer, AFrameSetsAcknowledgementsMarkEveryDeliveredRecordSent) {
    started();
    for (int i = 0; i < 6; ++i)
        link.formBlock(191, 0, Bytes{1, static_cast<std::uint8_t>(i)}, 0, 4, GpsFix{}, true, "");
    std::vector<std::int32_t> offsets;
    for (const MsgRecord& e : link.msgTable)
        if (e.length > 0 && e.fileOffset > 0) offsets.push_back(e.fileOffset);
    ASSERT_EQ(offsets.size(), 6u);
    peer.holdToUnit = true;
    ASSERT_TRUE(peer.runUntil([&] { return !peer.held.empty(); }));
    for (std::int32_t at : offsets)
        ASSERT_EQ(test::readFile(rig.outboxPath())[static_cast<std::size_t>(at - 1)], outbox::kPending);

    link.parse(bearerName(link.activeModem), peer.held.front(), false);
    auto stored = [&](std::int32_t at) {
        return std::any_of(link.msgTable.begin(), link.msgTable.end(),
                           [&](const MsgRecord& e) { return e.length > 0 && e.fileOffset == at; });
    };
    const Bytes file = test::readFile(rig.outboxPath());
    int delivered = 0;
    for (std::int32_t at : offsets) {
        const bool done = !stored(at);
        delivered += done ? 1 : 0;
        EXPECT_EQ(file[static_cast<std::size_t>(at - 1)], done ? outbox::kSent : outbox::kPending) << at;
    }
    EXPECT_GE(delivered, 2);
    EXPECT_LT(delivered, 6);
}

// A vehicle that was out of coverage long enough to fill the table: outbox.dat holds as many pending
// reports as the table takes (399) or more, so the start-up report evicts the oldest of them and some may
// not have been loaded at all. Those records live only in the file; every one of them still reaches the
// server, exactly once, and the file goes when the last has been delivered.
class FullOutbox : public ServerPeer, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // Records written byte by byte as the file layout gives them: pending, priority 4, message number
        // i, and the message 191 (never merged) followed by i in two bytes.
        Bytes file;
        for (int i = 1; i <= GetParam(); ++i) {
            const Bytes data{191, static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8)};
            const int length = 8 + static_cast<int>(data.size());
            const Bytes header{1, static_cast<std::uint8_t>(length), 0, 0, 4, 0, 0, static_cast<std::uint8_t>(i),
                               static_cast<std::uint8_t>(i >> 8), 0, 0};
            file.insert(file.end(), header.begin(), header.end());
            file.insert(file.end(), data.begin(), data.end());
        }
        test::writeFile(folder.path / "outbox.dat", file);
        ServerPeer::SetUp();  // starts the unit and queues the start-up report
    }
};

TEST_P(FullOutbox, EveryStoredRecordArrivesExactlyOnce) {
    const int stored = GetParam();
    ASSERT_EQ(test::usedEntries(link).size(), std::size_t(kStoreEntries));  // full: one record was evicted
    ASSERT_TRUE(peer.runUntil(
        [&] { return !std::filesystem::exists(rig.outboxPath()) && test::usedEntries(link).empty(); }, 600));

    std::map<int, int> arrived;  // record number -> times the server took its message
    int startupReports = 0;
    for (const auto& m : peer.server().messages()) {
        if (m.bytes.size() == 3 && m.bytes[0] == 191) ++arrived[m.bytes[1] | m.bytes[2] << 8];
        startupReports += m.bytes[0] == 155;
    }
    EXPECT_EQ(startupReports, 1);
    ASSERT_EQ(arrived.size(), std::size_t(stored));
    for (const auto& [number, times] : arrived)
        EXPECT_EQ(times, 1) << number;
    EXPECT_EQ(arrived.begin()->first, 1);
    EXPECT_EQ(arrived.rbegin()->first, stored);
    EXPECT_TRUE(peer.violations().empty()) << peer.violations()[0];
}

INSTANTIATE_TEST_SUITE_P(TableFullOrMore, FullOutbox, ::testing::Values(399, 405));

TEST_F(ServerPeer, ASixHundredByteMessageArrivesWhole) {
    started();
    Bytes body(599);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<std::uint8_t>(i * 13);
    link.formBlock(32, 0, body, 0, 3, GpsFix{}, false, "");
    ASSERT_TRUE(peer.runUntil([&] { return peer.server().messages().size() == 3; }));

    const auto& m = peer.server().messages()[2];
    EXPECT_EQ(m.fragments, 3);
    Bytes expected{32};
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(m.bytes, expected);
    EXPECT_TRUE(peer.runUntil([&] { return test::usedEntries(link).empty(); }, 5));
    EXPECT_TRUE(peer.violations().empty());
}

TEST_F(ServerPeer, ThePeersTwoFragmentMessageIsJoinedAndAcknowledged) {
    dispatchsim::CoreOptions small;
    small.maxFragment = 6;
    peer.newServer(small);
    started();
    Peer& fragmenting = peer;
    const Bytes text = dispatchsim::textMessage(dispatchsim::bytesOf("Hello world"));
    ASSERT_EQ(text.size(), 12u);
    const int id = fragmenting.server().queue(text);
    ASSERT_TRUE(fragmenting.runUntil([&] { return !fragmenting.server().delivered().empty(); }, 5));

    EXPECT_EQ(fragmenting.server().delivered(), std::vector<int>{id});
    EXPECT_EQ(dispatched, (std::vector<std::pair<Bytes, bool>>{{text, false}}));
    ASSERT_GE(rig.log.lines.size(), 2u);
    EXPECT_EQ(rig.log.lines[0], "<RX> Internet Fragment Received");
    EXPECT_EQ(rig.log.lines[1].rfind("<RX> Internet", 0), 0u);
    EXPECT_EQ(rig.log.lines[1].find("Fragment Received"), std::string::npos);
    EXPECT_EQ(fragmenting.count("frame-out"), 2u);
    EXPECT_EQ(fragmenting.count("give-up"), 0u);
}

TEST_F(ServerPeer, ARetryIsAcknowledgedAgainAndDispatchedOnlyAsARetry) {
    dispatchsim::CoreOptions quick;
    quick.retransmitMs = 1000;
    peer.newServer(quick);
    started();
    Peer& p = peer;
    const Bytes text = dispatchsim::textMessage(dispatchsim::bytesOf("Stop at depot"));
    const int id = p.server().queue(text);
    p.loseFromUnit = 1;  // the unit's first acknowledgement is lost
    p.toUnit(p.server().poll(p.nowMs));
    ASSERT_TRUE(p.runUntil([&] { return !p.server().delivered().empty(); }, 10));

    EXPECT_EQ(p.server().delivered(), std::vector<int>{id});
    EXPECT_EQ(dispatched, (std::vector<std::pair<Bytes, bool>>{{text, false}, {text, true}}));
    std::size_t retries = 0;
    for (const auto& l : rig.log.lines)
        retries += l.ends_with(" Retry") ? 1 : 0;
    EXPECT_EQ(retries, 1u);
    // The text reaches the driver once.
    EXPECT_EQ(rig.window.shown,
              (std::vector<std::pair<std::string, std::string>>{{"Server", "Stop at depot"}}));
    EXPECT_EQ(p.count("ack-in"), 1u);
    EXPECT_TRUE(p.violations().empty());
}

TEST_F(ServerPeer, AnOrphanContinuationAfterARestartIsAcknowledgedButNotDispatched) {
    dispatchsim::CoreOptions small;
    small.maxFragment = 6;
    peer.newServer(small);
    started();
    Peer& p = peer;
    p.server().queue(dispatchsim::textMessage(dispatchsim::bytesOf("Hello world")));
    p.toUnit(p.server().poll(p.nowMs));  // the first fragment
    p.holdToUnit = true;
    p.tick();  // the unit acknowledges it; the second fragment is on its way
    ASSERT_EQ(p.held.size(), 1u);
    EXPECT_TRUE(dispatched.empty());

    // The unit restarts before the second fragment arrives.
    test::LinkRig restarted(folder.path);
    restarted.clock.seconds = rig.clock.seconds;
    restarted.start();
    restarted.link->internetLink.state = 23;
    restarted.link->chooseActive();
    std::vector<Bytes> dispatchedAfter;
    restarted.link->beforeDispatch = [&](const Bytes& m, bool, bool) { dispatchedAfter.push_back(m); };
    p.attach(restarted);
    p.holdToUnit = false;
    p.toUnit(p.held[0]);

    EXPECT_TRUE(dispatchedAfter.empty());
    EXPECT_TRUE(restarted.log.contains("<RX> Internet Fragment Received - no first fragment"));
    ASSERT_TRUE(restarted.link->ackTable[0].ack);
    p.records.clear();
    p.tick();
    // The acknowledgement goes with the Device Reset; the server takes it as its frame's.
    bool acked = false;
    for (const auto& r : p.records)
        acked = acked || (r.ev == "ack-in" && r.flag("matched").value_or(false));
    EXPECT_TRUE(acked);
    EXPECT_TRUE(dispatchedAfter.empty());
}

// A fragment of 251 or 252 bytes fits the frame-set limit of 252 but its data frame (two bytes more) does
// not: when the radio is switched on while it is in flight, it is cancelled and its message restarted in
// fragments that fit, and the other messages are not held up by it.
TEST_F(ServerPeer, FragmentsWhoseFrameNoLongerFitsAreRestartedWhenTheLimitDrops) {
    started();
    Bytes first(250, 0x11), second(251, 0x22);  // with the type byte 251 and 252 bytes
    link.formBlock(32, 0, first, 0, 3, GpsFix{}, false, "");
    link.formBlock(33, 0, second, 0, 3, GpsFix{}, false, "");
    peer.loseFromUnit = 1;
    peer.tick();
    ASSERT_EQ(link.sendSlots[0].fragLength, 251);
    ASSERT_EQ(link.sendSlots[1].fragLength, 252);
    rig.settings.rfActive = true;  // the largest frame set is now 252 bytes

    // The server already holds the Device Reset and the start-up report.
    ASSERT_TRUE(peer.runUntil([&] { return peer.server().messages().size() == 4; }, 60))
        << "slot lengths " << link.sendSlots[0].fragLength << ", " << link.sendSlots[1].fragLength;
    Bytes expectFirst{32}, expectSecond{33};
    expectFirst.insert(expectFirst.end(), first.begin(), first.end());
    expectSecond.insert(expectSecond.end(), second.begin(), second.end());
    std::vector<Bytes> got;
    for (std::size_t i = 2; i < 4; ++i) {
        const auto& m = peer.server().messages()[i];
        got.push_back(m.bytes);
        EXPECT_EQ(m.fragments, 2);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<Bytes>{expectFirst, expectSecond}));
    EXPECT_EQ(peer.count("cancel"), 2u);
    EXPECT_TRUE(peer.runUntil([&] { return test::usedEntries(link).empty(); }, 5));
    EXPECT_TRUE(peer.violations().empty()) << peer.violations()[0];

    // A message queued now goes at once: no slot waits for an acknowledgement that cannot come.
    link.formBlock(34, 0, Bytes{1, 2, 3}, 0, 3, GpsFix{}, false, "");
    EXPECT_TRUE(peer.runUntil([&] { return peer.server().messages().size() == 5; }, 1));
}

TEST_F(ServerPeer, TheExampleFrameSetOnTheRadio) {
    rig.settings.rfActive = true;
    link.rfLink.state = 23;
    link.rfLink.available = 1;
    link.chooseActive();
    ASSERT_EQ(link.activeModem, bearer::RF);
    link.slotAcked(0);
    // Send slot 1 busy with alternating bit 0.
    link.formBlock(32, 0, Bytes{1}, 0, 3, GpsFix{}, false, "");
    SlotRecord& s = link.sendSlots[1];
    s.msgIndex = 0;
    s.fragOffset = 1;
    s.fragLength = 2;
    s.header.seq = 1;
    s.header.first = s.header.last = true;
    link.msgTable[0].inFlight = true;
    link.rfLink.unanswered = 2;
    rig.log.lines.clear();

    link.parse("RF", {0xFF, 0x34, 0x02, 0x40, 0x41, 0x85}, false);
    EXPECT_EQ(dispatched, (std::vector<std::pair<Bytes, bool>>{{{0x40, 0x41}, false}}));
    EXPECT_EQ(link.rfLink.unanswered, 0);
    EXPECT_EQ(s.fragLength, 0);
    EXPECT_TRUE(rig.log.contains("<SENT> Data Sent OK"));
    ASSERT_FALSE(rig.log.lines.empty());
    EXPECT_EQ(rig.log.lines[0].rfind("<RX> RF", 0), 0u);

    // The acknowledgement goes out as F4; the server reads it as its frame's on sequence number 1.
    rig.clock.advance(0.2);
    link.doSend();
    auto sent = rig.senders.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bearer, bearer::RF);
    ASSERT_FALSE(sent[0].frameSet.empty());
    EXPECT_EQ(sent[0].frameSet[0], 0xF4);
    auto items = dispatchsim::readUnitFrameSet(sent[0].frameSet);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].kind, dispatchsim::Item::Kind::Ack);
    EXPECT_EQ(items[0].header.seq, 1);
    EXPECT_TRUE(items[0].header.first && items[0].header.last);
    EXPECT_FALSE(items[0].header.altBit);
}

}  // namespace
}  // namespace tarvik
