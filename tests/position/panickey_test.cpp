// The panic key: registration and the button caption, the key's presses (auto-repeat counts once) and the
// deferred action that brings the main window up and runs the emergency command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "position/panickey.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

class FakeHotKeys : public HotKeyPlatform {
public:
    std::vector<std::string> calls;
    bool refuse = false;  // another program holds every key
    int held = 0;         // the key registered now, 0 none
    bool listening = false;

    bool listen() override {
        calls.push_back("listen");
        listening = true;
        return true;
    }
    void stopListening() override {
        calls.push_back("stop");
        listening = false;
    }
    bool registerKey(int n) override {
        calls.push_back("register F" + std::to_string(n));
        if (refuse) return false;
        held = n;
        return true;
    }
    void unregisterKey() override {
        calls.push_back("unregister");
        held = 0;
    }
    void press(std::uint32_t t) { onKey(true, t); }
    void release(std::uint32_t t) { onKey(false, t); }
};

class FakeHost : public PanicKeyHost {
public:
    std::vector<std::string> calls;
    std::string caption = "Emergency";
    bool ownInFront = false;
    void restoreFromMinimised() override { calls.push_back("restore"); }
    void CancelScreenSaver() override { calls.push_back("wake"); }
    bool ownWindowInFront() override { return ownInFront; }
    void bringMainWindowToFront() override { calls.push_back("front"); }
    void Emergency() override { calls.push_back("Emergency"); }
    void setEmergencyCaption(const std::string& c) override { caption = c; }
};

struct PanicKeyTest : ::testing::Test {
    Settings settings;
    test::RecordingLog log;
    FakeHotKeys keys;
    test::ManualTimer timer9;
    FakeHost host;
    PanicKey panic{settings, log, keys, timer9, host};

    void SetUp() override {
        settings.usePanicKey = true;
        settings.panicKey = 7;
    }
    // Presses and releases as the desktop reports them, then lets Timer9 run: how often the command ran.
    int commandsAfter(const std::vector<std::pair<bool, std::uint32_t>>& events) {
        host.calls.clear();
        for (auto [pressed, t] : events) {
            keys.onKey(pressed, t);
            timer9.fire();  // the event loop runs between the desktop's events
        }
        timer9.fire();
        int n = 0;
        for (const std::string& c : host.calls)
            n += c == "Emergency";
        return n;
    }
};

TEST_F(PanicKeyTest, RegistersTheConfiguredKeyAndNamesItInTheButton) {
    struct Case {
        bool use;
        std::int32_t key;
        bool refuse;
        const char* registered;  // the key asked for, or none
        std::int32_t keyAfter;
        const char* caption;
        bool warning;
    };
    const Case cases[] = {
        {true, 7, false, "register F7", 7, "Emergency (F7)", false},
        {true, 1, false, "register F1", 1, "Emergency (F1)", false},
        {true, 12, false, "register F12", 12, "Emergency (F12)", false},
        // Outside 1..12: F7, and 7 in memory.
        {true, 0, false, "register F7", 7, "Emergency (F7)", false},
        {true, 13, false, "register F7", 7, "Emergency (F7)", false},
        {true, -3, false, "register F7", 7, "Emergency (F7)", false},
        // Held by another program (or no global keys on this desktop): a warning, the plain caption.
        {true, 9, true, "register F9", 9, "Emergency", true},
        // Off: nothing registered, nothing listened to, the key is left as it is.
        {false, 13, false, nullptr, 13, "Emergency", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        settings.usePanicKey = c.use;
        settings.panicKey = c.key;
        keys.refuse = c.refuse;
        keys.calls.clear();
        log.lines.clear();
        panic.InitHook();
        std::vector<std::string> expected;
        if (c.registered) expected = {"listen", c.registered};
        EXPECT_EQ(keys.calls, expected);
        EXPECT_EQ(settings.panicKey, c.keyAfter);
        EXPECT_EQ(host.caption, c.caption);
        EXPECT_EQ(log.lines, c.warning ? std::vector<std::string>{"<WARNING> Could not register Hotkey"}
                                       : std::vector<std::string>{});
        panic.removeHook();
    }
}

TEST_F(PanicKeyTest, InitHookReleasesTheOldKeyBeforeClaimingTheNewOne) {
    panic.InitHook();
    EXPECT_EQ(keys.held, 7);
    settings.panicKey = 9;  // the Options dialog's OK
    keys.calls.clear();
    panic.InitHook();
    EXPECT_EQ(keys.calls, (std::vector<std::string>{"unregister", "stop", "listen", "register F9"}));
    EXPECT_EQ(host.caption, "Emergency (F9)");

    settings.usePanicKey = false;  // switched off in the Options dialog
    keys.calls.clear();
    panic.InitHook();
    EXPECT_EQ(keys.calls, (std::vector<std::string>{"unregister", "stop"}));
    EXPECT_EQ(keys.held, 0);
    EXPECT_FALSE(keys.listening);
    EXPECT_EQ(host.caption, "Emergency");

    // A failed registration leaves nothing to release; the unload then only stops listening.
    settings.usePanicKey = true;
    keys.refuse = true;
    panic.InitHook();
    keys.calls.clear();
    panic.removeHook();
    EXPECT_EQ(keys.calls, (std::vector<std::string>{"stop"}));
}

TEST_F(PanicKeyTest, ThePressRunsTheActionFromTheTimerInItsOrder) {
    panic.InitHook();
    keys.press(1000);
    EXPECT_TRUE(host.calls.empty()) << "nothing runs inside the key event";
    EXPECT_TRUE(timer9.active);
    EXPECT_EQ(timer9.ms, 1);
    timer9.fire();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"restore", "wake", "front", "Emergency"}));
    EXPECT_FALSE(timer9.active);

    // One of the program's own windows (a dialog) in front stays in front.
    host.calls.clear();
    host.ownInFront = true;
    keys.release(1100);
    keys.press(5000);
    timer9.fire();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"restore", "wake", "Emergency"}));
}

TEST_F(PanicKeyTest, AHeldKeyCountsOnceHoweverTheDesktopRepeatsIt) {
    panic.InitHook();
    struct Case {
        const char* what;
        std::vector<std::pair<bool, std::uint32_t>> events;
        int commands;
    };
    const Case cases[] = {
        {"a press and its release", {{true, 1000}, {false, 1090}}, 1},
        // Repeats as release-press pairs with the same time (the X server's auto-repeat).
        {"repeat pairs",
         {{true, 2000},
          {false, 2660},
          {true, 2660},
          {false, 2700},
          {true, 2700},
          {false, 2740},
          {true, 2740},
          {false, 3000}},
         1},
        // Repeats as presses alone while the key is down (detectable auto-repeat).
        {"repeat presses", {{true, 4000}, {true, 4660}, {true, 4700}, {true, 4740}, {false, 4800}}, 1},
        {"two presses", {{true, 6000}, {false, 6100}, {true, 6300}, {false, 6400}}, 2},
        // A release that never came does not leave the key dead: a press a while later counts.
        {"lost release", {{true, 8000}, {true, 9500}}, 2},
        // The desktop's clock wraps at 2^32 ms.
        {"clock wrap", {{true, 4294967200u}, {true, 4294967290u}, {false, 50}, {true, 50}, {false, 60}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(commandsAfter(c.events), c.commands);
    }
}

TEST_F(PanicKeyTest, ASecondPressBeforeTheTimerRunsIsTheSamePress) {
    panic.InitHook();
    host.calls.clear();
    keys.press(1000);
    keys.release(1010);
    keys.press(1020);
    timer9.fire();
    timer9.fire();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"restore", "wake", "front", "Emergency"}));
}

}  // namespace
}  // namespace tarvik
