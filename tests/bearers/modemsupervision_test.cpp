// The modem supervision tick's frame and the command-and-wait step the modem machines share, in virtual
// time.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bearers/modemsupervision.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

struct JournalMachine : ModemMachine {
    JournalMachine(std::vector<std::string>& j, std::string n) : journal(j), name(std::move(n)) {}
    std::vector<std::string>& journal;
    std::string name;
    bool open = true;
    bool fail = false;
    bool portOpen() override { return open; }
    void step() override {
        journal.push_back(name);
        if (fail) throw std::runtime_error(name + " failed");
    }
};

TEST(ModemSupervision, KeepAliveFirstThenEachOpenMachineInOrderAndAFailureDoesNotStopTheRest) {
    test::RecordingLog log;
    std::vector<std::string> journal;
    ModemSupervision modems(log, [&] { journal.push_back("keepAlive"); });
    JournalMachine gs(journal, "gs"), iridium(journal, "iridium"), sat(journal, "sat");
    modems.addMachine(gs);
    modems.addMachine(iridium);
    modems.addMachine(sat);

    modems.checkModems();
    EXPECT_EQ(journal, (std::vector<std::string>{"keepAlive", "gs", "iridium", "sat"}));

    journal.clear();
    gs.open = false;
    sat.open = false;
    modems.checkModems();
    EXPECT_EQ(journal, (std::vector<std::string>{"keepAlive", "iridium"}));

    journal.clear();
    gs.open = sat.open = true;
    gs.fail = true;
    modems.checkModems();
    EXPECT_EQ(journal, (std::vector<std::string>{"keepAlive", "gs", "iridium", "sat"}));
    EXPECT_TRUE(log.contains("<ERROR> checkModems (gs failed)"));
}

TEST(ModemSupervision, WithNoModemPortOpenOnlyTheKeepAliveRuns) {
    test::RecordingLog log;
    int keepAlives = 0;
    ModemSupervision modems(log, [&] { ++keepAlives; });
    std::vector<std::string> journal;
    JournalMachine sat(journal, "sat");
    sat.open = false;
    modems.addMachine(sat);
    modems.checkModems();
    EXPECT_EQ(keepAlives, 1);
    EXPECT_TRUE(journal.empty());
}

struct WaitRig {
    test::FakeClock clock;
    test::RecordingLog log;
    test::FixedZone zone{{}};
    TimeHelpers time{clock, zone, log};
    LinkRecord r;
    int sends = 0;
    bool answer = false;
    bool failWrite = false;
    CommandWait wait{.timeout = 5, .retryLimit = 3, .next = 7, .fallback = 0};

    WaitOutcome step() {
        return commandAndWait(
            r, time, log, wait,
            [&] {
                r.okSeen = 0;
                ++sends;
                if (failWrite) throw std::runtime_error("Write timeout");
            },
            [&] { return answer || r.okSeen != 0; });
    }
};

TEST(CommandAndWait, SendsOnceWaitsAndMovesOnWhenAnswered) {
    WaitRig rig;
    rig.r.state = 3;
    rig.r.retries = 2;
    rig.r.okSeen = 1;  // an old answer is cleared by the send, not taken for this command's
    rig.clock.seconds = 100;
    EXPECT_EQ(rig.step(), WaitOutcome::Sent);
    EXPECT_TRUE(rig.r.awaiting);
    EXPECT_EQ(rig.r.commandTime, 100);
    rig.clock.seconds = 104.9f;
    EXPECT_EQ(rig.step(), WaitOutcome::Waiting);
    EXPECT_EQ(rig.sends, 1);
    rig.r.okSeen = 1;  // the receiver saw "OK"
    EXPECT_EQ(rig.step(), WaitOutcome::Answered);
    EXPECT_EQ(rig.r.state, 7);
    EXPECT_FALSE(rig.r.awaiting);
    EXPECT_EQ(rig.r.retries, 0);
    EXPECT_TRUE(rig.r.changed);
}

TEST(CommandAndWait, TimeOutsResendAndTheLimitFallsBack) {
    WaitRig rig;
    rig.r.state = 3;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_EQ(rig.step(), WaitOutcome::Sent);
        rig.clock.seconds += 5;  // the time-out is reached at exactly 5 s
        const WaitOutcome o = rig.step();
        EXPECT_EQ(rig.r.retries, attempt);
        EXPECT_FALSE(rig.r.awaiting);
        if (attempt < 3) {
            EXPECT_EQ(o, WaitOutcome::TimedOut);
            EXPECT_EQ(rig.r.state, 3);
            EXPECT_FALSE(rig.r.changed);
        } else {
            EXPECT_EQ(o, WaitOutcome::GaveUp);
            EXPECT_EQ(rig.r.state, 0);
            EXPECT_TRUE(rig.r.changed);
        }
    }
    EXPECT_EQ(rig.sends, 3);
}

TEST(CommandAndWait, ATimeOutAcrossMidnightEndsOnTimeAndOtherCountersCanBeUsed) {
    WaitRig rig;
    rig.wait.counter = &LinkRecord::cmdRetries;
    rig.clock.seconds = 86398;
    rig.step();
    rig.clock.seconds = 2;  // 4 s later, after midnight
    EXPECT_EQ(rig.step(), WaitOutcome::Waiting);
    rig.clock.seconds = 3;
    EXPECT_EQ(rig.step(), WaitOutcome::TimedOut);
    EXPECT_EQ(rig.r.cmdRetries, 1);
    EXPECT_EQ(rig.r.retries, 0);
}

TEST(CommandAndWait, AFailedWriteIsLoggedAndCountsAsSent) {
    WaitRig rig;
    rig.failWrite = true;
    rig.clock.seconds = 50;
    EXPECT_EQ(rig.step(), WaitOutcome::Sent);
    EXPECT_TRUE(rig.log.contains("<ERROR> checkModems (Write timeout)"));
    EXPECT_TRUE(rig.r.awaiting);
    EXPECT_EQ(rig.r.commandTime, 50);
    rig.clock.seconds = 55;
    EXPECT_EQ(rig.step(), WaitOutcome::TimedOut);
}

}  // namespace
}  // namespace tarvik
