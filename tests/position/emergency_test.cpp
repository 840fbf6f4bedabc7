// The emergency trigger's state machine: the command in each state, the countdown's ticks and texts,
// "Trigger Now", Close, the command during a countdown, and the messages and log lines it leaves.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "position/emergency.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

// One journal for the view, the log and the message store, so the order of their steps shows.
struct Journal {
    std::vector<std::string> entries;
    void add(std::string s) { entries.push_back(std::move(s)); }
};

class JournalLog : public EventLog {
public:
    explicit JournalLog(Journal& j) : j_(j) {}
    void addText1(std::string_view txt) override {
        lines.emplace_back(txt);
        j_.add("log " + std::string(txt));
    }
    std::vector<std::string> lines;

private:
    Journal& j_;
};

struct Queued {
    std::int32_t type, eventCode, pager, priority;
    std::string text, displayText;
    bool store;
    double latitude;
};

class RecordingMessages : public EmergencyMessages {
public:
    explicit RecordingMessages(Journal& j) : j_(j) {}
    void formBlock(std::int32_t type, std::int32_t eventCode, const Bytes& text, std::int32_t pager,
                   std::int32_t priority, const GpsFix& fix, bool store,
                   const std::string& displayText) override {
        queued.push_back(
            {type, eventCode, pager, priority, toString(text), displayText, store, fix.latitude});
        j_.add("queue " + toString(text));
    }
    std::vector<Queued> queued;

private:
    Journal& j_;
};

// The countdown window as the real one behaves: showCountdown runs `whileOpen` as the modal loop would
// (ticks, clicks, commands), and closing runs the trigger's unload before it returns.
class FakeView : public EmergencyView {
public:
    explicit FakeView(Journal& j) : j_(j) {}
    EmergencyTrigger* trigger = nullptr;
    std::function<void()> whileOpen;
    bool open = false;
    std::string failing;  // a step that throws

    void setMenuChecked(bool on) override { step(on ? "check on" : "check off"); }
    void setButton(bool pressed, int image) override {
        step(std::string(pressed ? "button down " : "button up ") + std::to_string(image));
    }
    void setLogColours(bool alarm) override { step(alarm ? "colours alarm" : "colours normal"); }
    void showCountdown() override {
        step("countdown open");
        open = true;
        trigger->countdownLoad();
        if (whileOpen) whileOpen();
        open = false;
    }
    void closeCountdown() override {
        step("countdown close");
        if (open) trigger->countdownUnload();
    }
    void flashMainWindow() override { ++flashes; }
    int flashes = 0;

private:
    void step(const std::string& what) {
        j_.add(what);
        if (what == failing) throw std::runtime_error("Invalid procedure call or argument");
    }
    Journal& j_;
};

struct EmergencyTest : ::testing::Test {
    Journal journal;
    EmergencyState state;
    Settings settings;
    GpsFix fix;
    JournalLog log{journal};
    test::RecordingBeeper beeper;
    FakeView view{journal};
    RecordingMessages messages{journal};
    EmergencyTrigger trigger{state, settings, fix, log, beeper, view, messages};

    void SetUp() override {
        settings.emgDelay = 5;
        settings.sendPanic = true;
        fix.latitude = 51.5;
        view.trigger = &trigger;
    }
    std::vector<std::string> take() {
        auto out = journal.entries;
        journal.entries.clear();
        return out;
    }
    // Ticks the open countdown until it fires (or `limit` ticks), recording each tick's texts.
    std::vector<CountdownStep> tickAll(int limit = 5000) {
        std::vector<CountdownStep> steps;
        for (int i = 0; i < limit; ++i) {
            steps.push_back(trigger.countdownTick());
            if (steps.back().fired) break;
        }
        return steps;
    }
};

using Entries = std::vector<std::string>;

TEST_F(EmergencyTest, WithoutDelayTheCommandSwitchesOnAtOnceAndTheNextOneOff) {
    struct Case {
        std::int32_t delay;
        bool sendPanic;
        Entries on, off;
    };
    const Entries onSent = {"check on", "button down 12", "log <BUFFER> Emergency Trigger On",
                            "queue Emergency Trigger On", "colours alarm"};
    const Entries offSent = {"check off", "button up 13", "colours normal",
                             "log <BUFFER> Emergency Trigger Off", "queue Emergency Trigger Off"};
    const Entries onQuiet = {"check on", "button down 12", "colours alarm"};
    const Entries offQuiet = {"check off", "button up 13", "colours normal"};
    const Case cases[] = {
        {0, true, onSent, offSent},
        {0, false, onQuiet, offQuiet},
        // A negative delay from the settings file counts as none (it would open a countdown that never ends).
        {-5, true, onSent, offSent},
        {-2147483647 - 1, false, onQuiet, offQuiet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        state = {};
        messages.queued.clear();
        settings.emgDelay = c.delay;
        settings.sendPanic = c.sendPanic;

        trigger.Emergency();
        EXPECT_EQ(take(), c.on);
        EXPECT_TRUE(state.emgActive);
        EXPECT_FALSE(state.emgPending);
        EXPECT_TRUE(beeper.beeps.empty()) << "no window, no beep";

        trigger.Emergency();
        EXPECT_EQ(take(), c.off);
        EXPECT_FALSE(state.emgActive);
        EXPECT_FALSE(state.emgPending);
        EXPECT_EQ(messages.queued.size(), c.sendPanic ? 2u : 0u);
    }
}

TEST_F(EmergencyTest, BothMessagesAreStoredNoticesOfPriorityThreeAtTheCurrentPosition) {
    settings.emgDelay = 0;
    trigger.Emergency();
    fix.latitude = -33.25;  // the vehicle has moved meanwhile
    trigger.Emergency();
    ASSERT_EQ(messages.queued.size(), 2u);
    const char* texts[] = {"Emergency Trigger On", "Emergency Trigger Off"};
    const double latitudes[] = {51.5, -33.25};
    for (int i = 0; i < 2; ++i) {
        const Queued& q = messages.queued[i];
        EXPECT_EQ(q.type, 254);
        EXPECT_EQ(q.eventCode, 1);
        EXPECT_EQ(q.pager, 0);
        EXPECT_EQ(q.priority, 3);
        EXPECT_TRUE(q.store) << "kept in the outbox until delivered";
        EXPECT_EQ(q.text, texts[i]);
        EXPECT_EQ(q.displayText, texts[i]);
        EXPECT_EQ(q.latitude, latitudes[i]);
    }
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"<BUFFER> Emergency Trigger On", "<BUFFER> Emergency Trigger Off"}));
}

TEST_F(EmergencyTest, TheCountdownShowsEachSecondTwiceAndFiresAfterTheDelay) {
    struct Case {
        std::int32_t delay;
        std::int32_t seconds;  // the countdown it runs
    };
    // A delay beyond what the dialogs accept is cut to 999 s.
    const Case cases[] = {{1, 1}, {2, 2}, {5, 5}, {999, 999}, {1000, 999}, {2147483647, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        state = {};
        messages.queued.clear();
        settings.emgDelay = c.delay;
        std::vector<CountdownStep> steps;
        bool pendingWhileOpen = false;
        view.whileOpen = [&] {
            pendingWhileOpen = state.emgPending && !state.emgActive;
            EXPECT_EQ(trigger.ticksLeft, 2 * c.seconds);
            steps = tickAll();
        };
        journal.entries.clear();
        trigger.Emergency();

        EXPECT_TRUE(pendingWhileOpen);
        // The first tick at once, then one every 500 ms: it fires on tick 2d + 1, d seconds after opening.
        ASSERT_EQ(steps.size(), static_cast<size_t>(2 * c.seconds + 1));
        for (int i = 0; i < 2 * c.seconds; ++i) {
            const int n = c.seconds - i / 2;
            const std::string unit = n == 1 ? " second" : " seconds";
            EXPECT_EQ(steps[i].caption, "Triggering in " + std::to_string(n) + unit) << i;
            EXPECT_EQ(steps[i].label, "Emergency Trigger in " + std::to_string(n) + unit) << i;
            EXPECT_FALSE(steps[i].fired);
        }
        EXPECT_TRUE(steps.back().fired);
        EXPECT_TRUE(steps.back().caption.empty());
        EXPECT_EQ(view.flashes, static_cast<int>(steps.size())) << "the main window flashes on every tick";
        view.flashes = 0;

        EXPECT_TRUE(state.emgActive);
        EXPECT_FALSE(state.emgPending);
        EXPECT_EQ(take(), (Entries{"button down 13", "countdown open", "check on", "button down 12",
                                   "log <BUFFER> Emergency Trigger On", "queue Emergency Trigger On",
                                   "colours alarm"}));
        EXPECT_EQ(beeper.beeps.back(), Beep::Warning);  // the window's beep on opening
        trigger.countdownUnload();                      // the window closes after firing: nothing changes
        EXPECT_TRUE(state.emgActive);
        EXPECT_TRUE(take().empty());
    }
}

TEST_F(EmergencyTest, TheTextsForFiveSecondsRunFiveFourThreeTwoOne) {
    std::vector<std::string> captions;
    view.whileOpen = [&] {
        for (const CountdownStep& s : tickAll())
            captions.push_back(s.fired ? "fired" : s.caption);
    };
    trigger.Emergency();
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "Triggering in 5 seconds", "Triggering in 5 seconds", "Triggering in 4 seconds",
                            "Triggering in 4 seconds", "Triggering in 3 seconds", "Triggering in 3 seconds",
                            "Triggering in 2 seconds", "Triggering in 2 seconds", "Triggering in 1 second",
                            "Triggering in 1 second", "fired"}));
}

TEST_F(EmergencyTest, TriggerNowFiresAtOnceWithTheUsualMessage) {
    for (int ticksFirst : {0, 1, 7}) {
        SCOPED_TRACE(ticksFirst);
        state = {};
        messages.queued.clear();
        CountdownStep now;
        view.whileOpen = [&] {
            for (int i = 0; i < ticksFirst; ++i)
                trigger.countdownTick();
            now = trigger.triggerNow();
        };
        trigger.Emergency();
        EXPECT_TRUE(now.fired);
        EXPECT_TRUE(state.emgActive);
        EXPECT_FALSE(state.emgPending);
        ASSERT_EQ(messages.queued.size(), 1u);
        EXPECT_EQ(messages.queued[0].text, "Emergency Trigger On");
    }
}

TEST_F(EmergencyTest, ClosingTheCountdownOrTheCommandDuringItCancelsWithoutAMessage) {
    struct Case {
        const char* how;
        std::function<void()> act;
        Entries journal;
    };
    const Case cases[] = {
        // "Close", Esc or the close box: the window's unload.
        {"close",
         [&] { trigger.countdownUnload(); },
         {"button down 13", "countdown open", "check off", "button up 13"}},
        // The menu, button or panic key again while the window is open: the command closes it.
        {"command",
         [&] { trigger.Emergency(); },
         {"button down 13", "countdown open", "countdown close", "check off", "button up 13"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        state = {};
        journal.entries.clear();
        view.whileOpen = [&] {
            trigger.countdownTick();
            trigger.countdownTick();
            c.act();
        };
        trigger.Emergency();
        EXPECT_EQ(take(), c.journal);
        EXPECT_FALSE(state.emgActive);
        EXPECT_FALSE(state.emgPending);
        EXPECT_TRUE(messages.queued.empty());
        EXPECT_TRUE(log.lines.empty());

        // Off again: the next command starts a new countdown.
        view.whileOpen = [&] { tickAll(); };
        trigger.Emergency();
        EXPECT_TRUE(state.emgActive);
        messages.queued.clear();
        log.lines.clear();
    }
}

TEST_F(EmergencyTest, AFailingStepIsLoggedAndTheOthersStillRun) {
    settings.emgDelay = 0;
    view.failing = "check on";
    trigger.Emergency();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"<ERROR> Emergency (Invalid procedure call or argument)",
                                                   "<BUFFER> Emergency Trigger On"}));
    EXPECT_TRUE(state.emgActive);
    EXPECT_EQ(messages.queued.size(), 1u);
    EXPECT_EQ(take().back(), "colours alarm");

    // The countdown's steps fail silently.
    state = {};
    log.lines.clear();
    settings.emgDelay = 1;
    view.failing = "button down 12";
    view.whileOpen = [&] { tickAll(); };
    trigger.Emergency();
    EXPECT_TRUE(state.emgActive);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"<BUFFER> Emergency Trigger On"}));
}

}  // namespace
}  // namespace tarvik
