#include "core/startup.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace tarvik {
namespace {

// Records every step the start-up asks for, in order, together with the log lines.
class RecordingHost : public StartupHost {
public:
    std::vector<std::string> calls;
    bool secondInstance = false;
    std::string folder = "/opt/tarvik";
    std::string failStep;

    void record(const std::string& name) {
        calls.push_back(name);
        if (name == failStep) throw std::runtime_error("stand-in failed");
    }

    bool handOverToRunningInstance() override {
        record("handOver");
        return secondInstance;
    }
    std::string programFolder() override { return folder; }
    std::string environment(const std::string&) override { return "/home/driver/.local/share"; }
    void resetPppEscapeMap() override { record("resetPppEscapeMap"); }
    void showSplash() override { record("showSplash"); }
    void setSplashProgress(const std::string& t) override { record("progress:" + t); }
    void createMainWindow() override { record("createMainWindow"); }
    void setWaitCursor(bool on) override { record(on ? "wait" : "nowait"); }
    void loadWaypoints() override { record("loadWaypoints"); }
    void initCRCTables() override { record("initCRCTables"); }
    void resetReportAge() override { record("resetReportAge"); }
    void loadMessageSound() override { record("loadMessageSound"); }
    void initMap() override { record("initMap"); }
    void initLinks() override { record("initLinks"); }
    void sendStart() override { record("sendStart"); }
    void InitHook() override { record("InitHook"); }
    void tryCOM() override { record("tryCOM"); }
    void tryCOM2() override { record("tryCOM2"); }
    void tryCOM3() override { record("tryCOM3"); }
    void tryCOM4() override { record("tryCOM4"); }
    void tryCOM5() override { record("tryCOM5"); }
    void tryUDP() override { record("tryUDP"); }
    void tryUDPGPS() override { record("tryUDPGPS"); }
    void resetGPS(bool full) override { record(full ? "resetGPS(true)" : "resetGPS(false)"); }
    void chooseActive() override { record("chooseActive"); }
    void closeSplash() override { record("closeSplash"); }
    void showMainWindow() override { record("showMainWindow"); }
    void queueStartupReport() override { record("queueStartupReport"); }
};

// A log that records its lines into the host's call list too, so the order of both can be checked.
class InterleavedLog : public EventLog {
public:
    explicit InterleavedLog(RecordingHost& h) : host(h) {}
    RecordingHost& host;
    void addText1(std::string_view txt) override { host.calls.push_back("log:" + std::string(txt)); }
};

struct StartupTest : ::testing::Test {
    test::FakeClock clock;
    test::FixedZone zone{test::centralEurope()};
    RecordingHost host;
    InterleavedLog log{host};
    TimeHelpers time{clock, zone, log};
    struct NoTick : TickHost {
        Lamp* unused = nullptr;
        void UpdateGeneral() override {}
        void updateMap() override {}
        void markGlobalstarRowIfOnline() override {}
        void updateStatus(bool) override {}
        Lamp& rxLamp() override { return *unused; }
        Lamp& txLamp() override { return *unused; }
        bool takePollRequest() override { return false; }
        void queuePollResponse() override {}
        void doSend() override {}
        void countOutbox() override {}
        void checkModems() override {}
    } tickHost;
    MainTick tick{time, log, tickHost};
    Settings settings;
    Startup startup{settings, log, tick, host};
};

TEST_F(StartupTest, RunsTheStepsInOrder) {
    clock.seconds = 4321.5f;
    ASSERT_TRUE(startup.Main());
    std::vector<std::string> expected = {
        "handOver",
        "resetPppEscapeMap",
        "showSplash",
        "createMainWindow",
        "log:<START> Tarvik Started (Ver 4.4.6)",
        "wait",
        "loadWaypoints",
        "initCRCTables",
        "resetReportAge",
        "loadMessageSound",
        "initMap",
        "initLinks",
        "sendStart",
        "progress:Initializing Ports...",
        "InitHook",
        "tryCOM",
        "tryCOM2",
        "tryCOM3",
        "tryCOM4",
        "tryCOM5",
        "tryUDP",
        "tryUDPGPS",
        "resetGPS(true)",
        "chooseActive",
        "closeSplash",
        "showMainWindow",
        "nowait",
        "log:<INFO> Message history will be written to file '/home/driver/.local/share/tarvik_messages.txt'",
        "log:<BUFFER> Startup Event",
        "queueStartupReport",
    };
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(settings.appFolder, "/opt/tarvik/");
    EXPECT_EQ(settings.iniFile, "/opt/tarvik/Tarvik.ini");
    EXPECT_FLOAT_EQ(tick.lastTick, 4321.5f);
}

TEST_F(StartupTest, ASecondInstanceHandsOverAndStops) {
    host.secondInstance = true;
    EXPECT_FALSE(startup.Main());
    EXPECT_EQ(host.calls, std::vector<std::string>{"handOver"});
}

TEST_F(StartupTest, AFolderEndingInASlashIsKept) {
    host.folder = "/";
    startup.Main();
    EXPECT_EQ(settings.appFolder, "/");
    EXPECT_EQ(settings.iniFile, "/Tarvik.ini");
}

TEST_F(StartupTest, WithTheSerialGpsOnTheUdpGpsOpenerRunsBeforeIt) {
    // Settings come from the store; simulate [GPS] Active by switching it on before the ports open.
    struct Hook : RecordingHost {
        Settings* s;
        void loadWaypoints() override {
            RecordingHost::loadWaypoints();
            s->gpsActive = true;
            s->gpsUDPActive = true;
        }
    } hook;
    hook.s = &settings;
    InterleavedLog hookLog{hook};
    Startup s(settings, hookLog, tick, hook);
    s.Main();
    auto pos = [&](const std::string& name) {
        return std::find(hook.calls.begin(), hook.calls.end(), name) - hook.calls.begin();
    };
    EXPECT_LT(pos("tryCOM"), pos("tryUDPGPS"));
    EXPECT_LT(pos("tryUDPGPS"), pos("tryCOM2"));
    EXPECT_EQ(std::count(hook.calls.begin(), hook.calls.end(), "tryUDPGPS"), 1);
}

TEST_F(StartupTest, AFailingStepIsLoggedAndTheNextOneRuns) {
    host.failStep = "tryCOM3";
    startup.Main();
    auto it = std::find(host.calls.begin(), host.calls.end(), "tryCOM3");
    ASSERT_NE(it, host.calls.end());
    EXPECT_EQ(*(it + 1), "log:<ERROR> Main (stand-in failed)");
    EXPECT_EQ(*(it + 2), "tryCOM4");
    EXPECT_EQ(host.calls.back(), "queueStartupReport");
}

TEST_F(StartupTest, WithoutASettingsFileEverySettingHasItsDefault) {
    startup.Main();
    EXPECT_EQ(settings.deviceID, 16777215);
    EXPECT_FALSE(settings.useMapPoint);
    EXPECT_EQ(settings.fontSize, 10);
    EXPECT_EQ(settings.rxFile, "/opt/tarvik/data.in");
    EXPECT_EQ(settings.txFile, "/opt/tarvik/data.out");
    EXPECT_EQ(settings.ipCheck, 840);
    EXPECT_EQ(settings.panicKey, 7);
    EXPECT_EQ(std::count_if(host.calls.begin(), host.calls.end(),
                            [](const std::string& c) { return c.rfind("log:<ERROR>", 0) == 0; }),
              0);
}

}  // namespace
}  // namespace tarvik
