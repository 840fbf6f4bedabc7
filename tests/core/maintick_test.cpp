/*
 * Drives the periodic tick and its countdown lamps by hand, with a fake clock and a recording
 * host. The tick tests set the clock, call mainTick() and read what reached the host: call names
 * in order, lamp pictures, flags or log lines. Time is a float count of seconds that restarts at
 * midnight, so tests write lastTick and mapRefreshStamp directly to choose how much time seems to
 * have passed. Sending runs even when the clock has not moved, while UpdateGeneral and the map
 * refresh wait for a full second.
 */
#include "app/maintick.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace tarvik {
namespace {

class Lit : public LampView {
public:
    std::vector<bool> shown;
    void showLit(bool lit) override { shown.push_back(lit); }
};

class Host : public TickHost {
public:
    std::vector<std::string> calls;
    Lit rxView, txView;
    // Members are built in declaration order, so the views must stay above the lamps that report
    // to them.
    Lamp rx{rxView, 0}, tx{txView, 1};
    bool poll = false;
    int gsState = 0;
    bool gsChanged = false;

    void UpdateGeneral() override { calls.push_back("UpdateGeneral"); }
    void updateMap() override { calls.push_back("updateMap"); }
    void markGlobalstarRowIfOnline() override {
        // This step leaves no entry in calls, so the order test does not see it; gsChanged is
        // watched instead.
        if (gsState == 21) gsChanged = true;
    }
    void updateStatus(bool reset) override { calls.push_back(reset ? "updateStatus(true)" : "updateStatus"); }
    Lamp& rxLamp() override { return rx; }
    Lamp& txLamp() override { return tx; }
    bool takePollRequest() override {
        // Reading clears the flag, so requests made between two ticks merge into one.
        bool p = poll;
        poll = false;
        return p;
    }
    void queuePollResponse() override { calls.push_back("pollResponse"); }
    void doSend() override { calls.push_back("doSend"); }
    void countOutbox() override { calls.push_back("countOutbox"); }
    void checkModems() override { calls.push_back("checkModems"); }

    int count(const std::string& name) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), name));
    }
};

// Declaration order matters: time is built from clock, zone and log, and tick from time, log and
// host.
struct MainTickTest : ::testing::Test {
    test::FakeClock clock;
    test::FixedZone zone{test::centralEurope()};
    test::RecordingLog log;
    TimeHelpers time{clock, zone, log};
    Host host;
    MainTick tick{time, log, host};
};

TEST_F(MainTickTest, RunsItsStepsInOrder) {
    clock.seconds = 100;
    tick.lastTick = 99;
    host.poll = true;
    tick.mainTick();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"UpdateGeneral", "updateMap", "updateStatus",
                                                    "pollResponse", "doSend", "countOutbox", "checkModems"}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"<BUFFER> Poll Response"});
}

TEST_F(MainTickTest, BeatAcrossMidnight) {
    tick.lastTick = 86399.5f;
    tick.mapRefreshStamp = 86399.5f;
    // The clock has restarted, so a day is added: 0.3 + 86400 - 86399.5 = 0.8, still short of a
    // beat.
    clock.seconds = 0.3f;
    tick.mainTick();
    EXPECT_EQ(host.count("UpdateGeneral"), 0);  // e = 0.8
    clock.seconds = 0.6f;
    tick.mainTick();
    EXPECT_EQ(host.count("UpdateGeneral"), 1);  // e = 1.1
    // 86399.5 + 1 = 86400.5 wraps to 0.5: the moment the beat was due is stored, not the 0.6 at
    // which it ran.
    EXPECT_FLOAT_EQ(tick.lastTick, 0.5f);
}

TEST_F(MainTickTest, FiveSecondStallRunsOneBeatAndRestartsFromNow) {
    tick.lastTick = 1000;
    clock.seconds = 1005.1f;
    tick.mainTick();
    EXPECT_EQ(host.count("UpdateGeneral"), 1);
    // After a long gap lastTick jumps to the clock. Moving it only to 1001 would leave four more
    // beats to run in a burst on the following ticks.
    EXPECT_FLOAT_EQ(tick.lastTick, 1005.1f);
    // Beats then resume one second apart.
    for (float t = 1005.3f; t < 1008.0f; t += 0.2f) {
        clock.seconds = t;
        tick.mainTick();
    }
    EXPECT_EQ(host.count("UpdateGeneral"), 3);  // at 1006.1 and 1007.1
}

TEST_F(MainTickTest, StallOfOneAndAHalfSecondsKeepsThePhase) {
    tick.lastTick = 1000;
    clock.seconds = 1001.5f;
    tick.mainTick();
    EXPECT_EQ(host.count("UpdateGeneral"), 1);
    // With a gap of 1.5 s lastTick moves on by exactly 1, so the next beat is due at 1002.0 rather
    // than 1002.5.
    EXPECT_FLOAT_EQ(tick.lastTick, 1001.0f);
    clock.seconds = 1002.0f;  // the clock passes the new lastTick + 1: no second is lost
    tick.mainTick();
    EXPECT_EQ(host.count("UpdateGeneral"), 2);
    EXPECT_FLOAT_EQ(tick.lastTick, 1002.0f);
}

TEST_F(MainTickTest, MapRefreshesOnTheFirstTickThenOnceASecond) {
    clock.seconds = 5000;
    tick.lastTick = 5000;
    tick.mainTick();
    EXPECT_EQ(host.count("updateMap"), 1);  // the stamp starts at 0
    clock.seconds = 5000.6f;
    tick.mainTick();
    EXPECT_EQ(host.count("updateMap"), 1);
    clock.seconds = 5001.0f;
    tick.mainTick();
    EXPECT_EQ(host.count("updateMap"), 2);
}

TEST_F(MainTickTest, GlobalstarRowRedrawnOnceASecondWhileOnline) {
    host.gsState = 21;
    clock.seconds = 10;
    tick.mainTick();
    EXPECT_TRUE(host.gsChanged);
    host.gsChanged = false;
    clock.seconds = 10.2f;
    tick.mainTick();
    EXPECT_FALSE(host.gsChanged);
}

TEST_F(MainTickTest, LampsCountDownAndGoOut) {
    host.rx.count = 1;
    tick.mainTick();
    EXPECT_EQ(host.rx.count, 0);
    EXPECT_EQ(host.rxView.shown, std::vector<bool>{false});
    tick.mainTick();  // RX = 0: nothing happens
    EXPECT_EQ(host.rxView.shown.size(), 1u);
    // A count below zero is treated like zero: neither stepped nor shown.
    host.tx.count = -3;
    tick.mainTick();
    EXPECT_EQ(host.tx.count, -3);
    EXPECT_TRUE(host.txView.shown.empty());
}

TEST_F(MainTickTest, TwoPollRequestsBeforeATickGiveOneResponse) {
    host.poll = true;
    host.poll = true;
    tick.mainTick();
    tick.mainTick();
    EXPECT_EQ(host.count("pollResponse"), 1);
    EXPECT_EQ(log.lines, std::vector<std::string>{"<BUFFER> Poll Response"});
}

TEST_F(MainTickTest, AFailingStepDoesNotStopTheOthers) {
    struct Throwing : Host {
        void updateMap() override { throw std::runtime_error("map gone"); }
        void doSend() override { throw std::runtime_error("boom"); }
    } throwing;
    MainTick t(time, log, throwing);
    t.mainTick();
    // These steps come after doSend, so reaching them shows that an exception ends only the step
    // that threw it.
    EXPECT_EQ(throwing.count("countOutbox"), 1);
    EXPECT_EQ(throwing.count("checkModems"), 1);
    EXPECT_TRUE(log.lines.empty());  // the tick logs nothing itself
}

TEST_F(MainTickTest, ATickStartedInsideATickIsSkipped) {
    struct Reentrant : Host {
        MainTick* tick = nullptr;
        void doSend() override {
            Host::doSend();
            tick->mainTick();  // a modal box's nested event loop delivering the timer
        }
    } reentrant;
    MainTick t(time, log, reentrant);
    reentrant.tick = &t;
    t.mainTick();
    // The inner call returns without running the steps; otherwise doSend would recurse without
    // end. The second outer tick shows that the guard is released when a tick finishes.
    EXPECT_EQ(reentrant.count("doSend"), 1);
    t.mainTick();
    EXPECT_EQ(reentrant.count("doSend"), 2);
}

TEST(LampTest, LightsAndCountsDown) {
    Lit view;
    Lamp tx(view, 1);
    tx.set(true, 1);
    EXPECT_EQ(tx.count, 2);
    EXPECT_EQ(view.shown, std::vector<bool>{true});
    tx.set(true, 1);  // called again: the picture is set only once
    EXPECT_EQ(view.shown.size(), 1u);
    tx.countDown();
    tx.countDown();
    EXPECT_EQ(tx.count, 0);
    EXPECT_EQ(view.shown, (std::vector<bool>{true, false}));

    tx.set(true, 10);
    EXPECT_EQ(tx.count, 10);
    tx.set(true, 5);
    EXPECT_EQ(tx.count, 10);  // a longer countdown is never shortened
    // A length of 1 sets the count to 2 even from 10, whereas 5 left the 10 in place.
    tx.set(true, 1);
    EXPECT_EQ(tx.count, 2);
    tx.set(false, 1);
    EXPECT_EQ(tx.count, 0);
}

}  // namespace
}  // namespace tarvik
