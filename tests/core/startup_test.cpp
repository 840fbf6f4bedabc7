/*
 * Runs the start-up sequence, Startup::Main(), against a host that notes each requested step as a
 * string instead of carrying it out. Log lines go into the same list as the steps, so one
 * comparison checks the order of both. Other tests look at the Settings object that Main() fills
 * through SettingsStore, first without a settings file and then with a real Tarvik.ini in a
 * temporary folder. The host's fields and the file steer a run, so they have to be set before
 * Main() is called. A test that starts more than once gives the later run a fresh host or clears
 * the list where it counts log lines.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/fakes.h"
#include "support/idletickhost.h"

namespace tarvik {
namespace {

// Records every step the start-up asks for, in order, together with the log lines.
class RecordingHost : public StartupHost {
public:
    // Holds step names and, through InterleavedLog, log lines marked "log:", in the order they
    // happened. Nothing clears it between two calls of Main() on the same host.
    std::vector<std::string> calls;
    bool secondInstance = false;
    std::string folder = "/opt/tarvik";
    // Has to equal the recorded text in full, argument included where there is one, as in
    // "resetGPS(true)".
    std::string failStep;
    std::string stopAt;  // a termination signal arrives during this step
    bool stop = false;

    // The name is stored before either check, so a step that raises the stop or throws is still in
    // the list. Tests rely on this when they expect the stopping step as the last entry, or the
    // error line directly after the failing step.
    void record(const std::string& name) {
        calls.push_back(name);
        if (name == stopAt) stop = true;
        if (name == failStep) throw std::runtime_error("stand-in failed");
    }
    // Once raised, the stop stays raised for this host, so a further run needs a new
    // RecordingHost.
    bool stopRequested() override { return stop; }

    bool handOverToRunningInstance() override {
        record("handOver");
        return secondInstance;
    }
    std::string programFolder() override { return folder; }
    std::string appData = "/home/driver/.local/share";
    // Only APPDATA has a value here; any other name reads as empty. The value ends up in the
    // expected path of the message history.
    std::string environment(const std::string& name) override { return name == "APPDATA" ? appData : ""; }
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
    // The five bearers' openers, registered as the application registers them.
    std::vector<BearerModule> bearers = {
        {.number = bearer::Sat, .openOrder = openorder::Sat, .open = [this] { record("tryCOM"); }},
        {.number = bearer::Internet, .openOrder = openorder::Internet, .open = [this] { record("tryUDP"); }},
        {.number = bearer::RF, .openOrder = openorder::RF, .open = [this] { record("tryCOM3"); }},
        {.number = bearer::GS, .openOrder = openorder::GS, .open = [this] { record("tryCOM4"); }},
        {.number = bearer::Iridium, .openOrder = openorder::Iridium, .open = [this] { record("tryCOM5"); }},
    };
    // The openers capture this host's address, so the host has to stay in place while they can be
    // called. The list has tryUDP in second place, but RunsTheStepsInOrder expects it after
    // tryCOM5: list order is not opening order.
    const std::vector<BearerModule>& bearerModules() override { return bearers; }
    void tryCOM2() override { record("tryCOM2"); }
    void tryUDPGPS() override { record("tryUDPGPS"); }
    void resetGPS(bool full) override { record(full ? "resetGPS(true)" : "resetGPS(false)"); }
    bool emulation = false;  // the test panel's emulation timer runs
    bool gpsEmulationRunning() override { return emulation; }
    void showTestPanel() override { record("showTestPanel"); }
    void chooseActive() override { record("chooseActive"); }
    void closeSplash() override { record("closeSplash"); }
    void showMainWindow() override { record("showMainWindow"); }
    void queueStartupReport() override { record("queueStartupReport"); }
};

// A log that records its lines into the host's call list too, so the order of both can be checked.
class InterleavedLog : public EventLog {
public:
    // Keeps a reference, so the host has to be declared before the log and outlive it.
    explicit InterleavedLog(RecordingHost& h) : host(h) {}
    RecordingHost& host;
    // Appends to the list directly and not through record(), so a log line can never trigger
    // stopAt or failStep.
    void addText1(std::string_view txt) override { host.calls.push_back("log:" + std::string(txt)); }
};

// The order of the members matters: they are constructed from top to bottom, and the later ones
// take the earlier ones as constructor arguments. Each test gets a new set, so nothing carries
// over from one test to the next.
struct StartupTest : ::testing::Test {
    test::FakeClock clock;
    test::FixedZone zone{test::centralEurope()};
    RecordingHost host;
    InterleavedLog log{host};
    TimeHelpers time{clock, zone, log};
    test::IdleTickHost tickHost;
    MainTick tick{time, log, tickHost};
    Settings settings;
    SettingsStore store{settings, log};
    Startup startup{settings, store, log, tick, host};
};

TEST_F(StartupTest, RunsTheStepsInOrder) {
    // Set before the start because lastTick is expected to hold this reading afterwards.
    clock.seconds = 4321.5f;
    ASSERT_TRUE(startup.Main());
    // The complete sequence of an undisturbed start. The hand-over comes before everything else,
    // the window exists before the first log line, and the wait cursor covers the span from there
    // until the main window shows. With the serial GPS off, tryUDPGPS comes after tryUDP; the test
    // with it on expects another place.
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
    // Compares the whole list, so an added, missing or swapped step or log line fails here and the
    // expected list has to change with it.
    EXPECT_EQ(host.calls, expected);
    // The host gives the folder without a final slash. Main() adds one, and the file name is then
    // joined on directly.
    EXPECT_EQ(settings.appFolder, "/opt/tarvik/");
    EXPECT_EQ(settings.iniFile, "/opt/tarvik/Tarvik.ini");
    EXPECT_FLOAT_EQ(tick.lastTick, 4321.5f);
}

TEST_F(StartupTest, WithGpsEmulationTheTestPanelIsShownAfterTheReceiverReset) {
    host.emulation = true;
    ASSERT_TRUE(startup.Main());
    const auto at = std::find(host.calls.begin(), host.calls.end(), "resetGPS(true)");
    ASSERT_LE(at + 4, host.calls.end());
    // Takes four neighbouring entries, which also proves that nothing else runs between the reset
    // and chooseActive.
    EXPECT_EQ(std::vector<std::string>(at, at + 4),
              (std::vector<std::string>{"resetGPS(true)", "log:<DEBUG> GPS EMULATION IS ON!!!", "showTestPanel",
                                        "chooseActive"}));
}

TEST_F(StartupTest, ASecondInstanceHandsOverAndStops) {
    host.secondInstance = true;
    // False means that another instance took over. A start cut short by a stop request returns
    // true instead.
    EXPECT_FALSE(startup.Main());
    // The single entry shows that not even the start message is logged before the hand-over is
    // decided.
    EXPECT_EQ(host.calls, std::vector<std::string>{"handOver"});
}

// A termination signal during start-up (while a port's message box waits, for one) ends it there: no later
// step runs, the start-up report and the main window's showing included; the application then shuts down.
TEST_F(StartupTest, AStopRequestedDuringAStepEndsTheStartUpThere) {
    // One step before the main window exists, one bearer opener and one step near the end, so the
    // stop is tried in different stretches of the sequence.
    for (const char* at : {"showSplash", "tryCOM3", "closeSplash"}) {
        SCOPED_TRACE(at);
        RecordingHost stopping;
        stopping.stopAt = at;
        InterleavedLog stoppingLog{stopping};
        Startup run{settings, store, stoppingLog, tick, stopping};
        EXPECT_TRUE(run.Main());
        // Ends the test on an empty list, since back() needs at least one entry.
        ASSERT_FALSE(stopping.calls.empty());
        // Log lines share the list, so this also rules out any message after the stopped step.
        EXPECT_EQ(stopping.calls.back(), at);
    }
}

TEST_F(StartupTest, AFolderEndingInASlashIsKept) {
    // A slash added without a check would give "//" and "//Tarvik.ini".
    host.folder = "/";
    startup.Main();
    EXPECT_EQ(settings.appFolder, "/");
    EXPECT_EQ(settings.iniFile, "/Tarvik.ini");
}

TEST_F(StartupTest, WithTheSerialGpsOnTheUdpGpsOpenerRunsBeforeIt) {
    // Settings come from the store; simulate [GPS] Active by switching it on before the ports open.
    struct Hook : RecordingHost {
        Settings* s;
        // The base call keeps the step in the list. This step lies ahead of all port openers, so
        // both switches are on by the time the first port opens.
        void loadWaypoints() override {
            RecordingHost::loadWaypoints();
            s->gpsActive = true;
            s->gpsUDPActive = true;
        }
    } hook;
    // The pointer has no initial value and loadWaypoints() writes through it, so it has to be set
    // before Main().
    hook.s = &settings;
    InterleavedLog hookLog{hook};
    Startup s(settings, store, hookLog, tick, hook);
    s.Main();
    // Gives the index of the first entry with that name. A name that was not recorded gives the
    // list's size and so counts as later than every entry.
    auto pos = [&](const std::string& name) {
        return std::find(hook.calls.begin(), hook.calls.end(), name) - hook.calls.begin();
    };
    EXPECT_LT(pos("tryCOM"), pos("tryUDPGPS"));
    EXPECT_LT(pos("tryUDPGPS"), pos("tryCOM2"));
    // The opener has two possible places, before tryCOM2 or after tryUDP, and may run in only one
    // of them.
    EXPECT_EQ(std::count(hook.calls.begin(), hook.calls.end(), "tryUDPGPS"), 1);
}

TEST_F(StartupTest, AFailingStepIsLoggedAndTheNextOneRuns) {
    host.failStep = "tryCOM3";
    startup.Main();
    auto it = std::find(host.calls.begin(), host.calls.end(), "tryCOM3");
    ASSERT_NE(it, host.calls.end());
    // The text in brackets is the message of the exception thrown by record(). Main() catches it
    // for this one step, so the sequence goes on with tryCOM4 and still reaches its last entry.
    EXPECT_EQ(*(it + 1), "log:<ERROR> Main (stand-in failed)");
    EXPECT_EQ(*(it + 2), "tryCOM4");
    EXPECT_EQ(host.calls.back(), "queueStartupReport");
}

TEST_F(StartupTest, WithoutASettingsFileEverySettingHasItsDefault) {
    // The read goes to /opt/tarvik/Tarvik.ini, so the expected defaults assume that the machine
    // running the test has no such file.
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

// The settings steps on a real Tarvik.ini in a temporary program folder.
struct StartupSettingsTest : StartupTest {
    QTemporaryDir dir;
    // The base class has already built startup with a reference to host. Changing the folder here
    // still works because it is read when Main() runs.
    StartupSettingsTest() { host.folder = dir.path().toStdString(); }
    std::string iniPath() const { return dir.filePath("Tarvik.ini").toStdString(); }
    // Replaces any earlier file. Binary mode keeps the line ends as given, and the temporary
    // stream closes at the end of the statement, so the file is complete before the next start.
    void writeIni(const std::string& text) { std::ofstream(iniPath(), std::ios::binary) << text; }
    std::vector<std::string> logLines() const {
        std::vector<std::string> out;
        for (const auto& c : host.calls)
            if (c.rfind("log:", 0) == 0) out.push_back(c.substr(4));
        return out;
    }
};

// Every setting's built-in default, as a start without Tarvik.ini leaves it.
Settings defaultsFor(const std::string& folder) {
    // The folder has to end in a slash, since file names are appended directly. Fields not
    // assigned here keep the initial values of Settings, and msgFile matches the host's preset
    // appData.
    Settings s;
    s.appFolder = folder;
    s.iniFile = folder + "Tarvik.ini";
    s.fontSize = 10;
    s.rxFile = folder + "data.in";
    s.txFile = folder + "data.out";
    s.msgFile = "/home/driver/.local/share/tarvik_messages.txt";
    s.msgFileDefault = s.msgFile;
    s.unitsKM = true;
    s.minSats = 3;
    s.deviceID = 16777215;
    s.pdtPort = 1, s.pdtSettings = "9600,n,8,1";
    s.iridiumPort = 1, s.iridiumSettings = "19200,n,8,1";
    s.rfPort = 1, s.rfSettings = "4800,n,8,1";
    s.gsPort = 1, s.gsSettings = "38400,n,8,1", s.gsReceivePort = 3616, s.gsTransmitPort = 3615;
    s.gsPPPTimeout = 5;
    s.gpsPort = 2, s.gpsSettings = "4800,n,8,1", s.gpsUDPPort = 2000;
    s.cdpdReceivePort = 4004, s.cdpdTransmitPort = 4004;
    s.ipAddress1 = 127, s.ipAddress2 = 0, s.ipAddress3 = 0, s.ipAddress4 = 1;
    s.gsAddress1 = 127, s.gsAddress2 = 0, s.gsAddress3 = 0, s.gsAddress4 = 1;
    s.ipCheck = 840;
    s.cityMinTime = 10, s.cityMaxTime = 3600, s.cityDist = 1000;
    s.highwayMinTime = 10, s.highwayMaxTime = 3600, s.highwayDist = 10000;
    s.cityThreshold = 400, s.highwayThreshold = 700;
    s.useCityTime = true, s.useHighwayTime = true, s.useStops = true, s.useStarts = true;
    s.overSpeed = 1300, s.overTime = 30, s.stopTime = 300, s.stopSpeed = 100, s.startTime = 10;
    s.goSpeed = 300, s.bufferTime = 3600, s.bufferEvents = 0, s.headTime = 10, s.headChange = 0;
    s.inactivityTime = 60, s.emgMaxTime = 30, s.emgMinTime = 5, s.emgDistance = 100, s.emgDelay = 5;
    s.sendPanic = true, s.sendInactivity = true, s.usePanicKey = true, s.panicKey = 7;
    s.usePanic = true, s.useTimeEmg = true, s.useDistEmg = true;
    return s;
}

TEST_F(StartupSettingsTest, WithoutTarvikIniEveryVariableHasItsDefaultAndNothingIsLogged) {
    startup.Main();
    // host.folder has no final slash, so it is added here to match what Main() stores.
    EXPECT_EQ(settings, defaultsFor(host.folder + "/"));
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "<START> Tarvik Started (Ver 4.4.6)",
                              "<INFO> Message history will be written to file "
                              "'/home/driver/.local/share/tarvik_messages.txt'",
                              "<BUFFER> Startup Event",
                          }));
    EXPECT_FALSE(std::filesystem::exists(iniPath())) << "reading never creates the file";
}

TEST_F(StartupSettingsTest, WithoutAnyDataFolderTheHistoryDefaultStaysUnexpanded) {
    host.appData = "";
    startup.Main();
    // With no value for APPDATA the placeholder stays in the path as literal text.
    EXPECT_EQ(settings.msgFile, "%APPDATA%/tarvik_messages.txt");
    EXPECT_EQ(settings.msgFileDefault, "");  // no folder to make
}

TEST_F(StartupSettingsTest, ABadValueAffectsOnlyItsOwnVariableAndTheClampRunsBeforeTheEmergencyKeys) {
    std::ifstream in(std::string(TARVIK_TESTDATA_DIR) + "/settings/startup.ini", std::ios::binary);
    writeIni(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    startup.Main();

    // Starts from the defaults and changes only what the file should affect, so a bad value that
    // disturbed another setting would show up in the comparison.
    Settings expected = defaultsFor(host.folder + "/");
    expected.fontSize = 12;
    expected.msgFile = "%APPDATA%/history.txt";  // a value from the file is never expanded
    expected.gpsPort = 0;                        // 40000 does not fit 16 bits: the step fails
    expected.gpsUDPPort = 40000;                 // 32 bits: every UDP port
    expected.gpsActive = true;
    expected.gpsUDPActive = false;  // the serial GPS wins
    expected.pdtPort = 3;
    expected.pdtActive = true;
    expected.ipAddress1 = 10, expected.ipAddress2 = 1, expected.ipAddress3 = 2, expected.ipAddress4 = 3;
    expected.ipCheck = 60;                                            // clamped from 30
    expected.cityDist = 1000;                                         // over 32 bits: the default
    expected.cityThreshold = 2560, expected.highwayThreshold = 2560;  // clamped
    expected.overSpeed = 160;
    expected.useStops = false;
    expected.deviceID = 16777215;                                                     // "1.2" is invalid
    expected.emgDelay = -5, expected.inactivityTime = 99999, expected.panicKey = 13;  // never clamped
    expected.usePanicKey = false;
    EXPECT_EQ(settings, expected);

    std::vector<std::string> lines = logLines();
    // Three lines belong to every full start: the start message, the history path and the startup
    // event. The other two are the errors below.
    ASSERT_EQ(lines.size(), 5u);
    // The two overflows end differently. The port's error leaves its whole step, so gpsPort stays
    // 0 and does not get its default of 2. The distance's error is handled inside GetSettingInt,
    // which gives the default of 1000.
    EXPECT_EQ(lines[1], "<ERROR> Main (Overflow)");           // [GPS] Port
    EXPECT_EQ(lines[2], "<ERROR> GetSettingInt (Overflow)");  // [REPORTING] CityDist
}

// The emergency time rule comes into its range at load: 0 or less would queue a report (each synced to
// outbox.dat) on every pass of an emergency. The other emergency values stay as written.
TEST_F(StartupSettingsTest, TheEmergencyTimeRuleIsBroughtIntoItsRange) {
    // The range is 1 to 65535: -30 rises to 1 and 99999 drops to 65535. An empty value gives the
    // default of 30 and is not read as 0, which would have become 1.
    const std::pair<const char*, std::int32_t> rows[] = {{"0", 1},         {"-30", 1},       {"1", 1},
                                                         {"65535", 65535}, {"99999", 65535}, {"", 30}};
    for (const auto& [value, expected] : rows) {
        SCOPED_TRACE(value);
        writeIni(std::string("[EMERGENCY]\r\nMaxTime=") + value + "\r\nMinTime=-2\r\n");
        // Clears the previous row's result so that it can't pass for this one's.
        settings = Settings{};
        startup.Main();
        EXPECT_EQ(settings.emgMaxTime, expected);
        EXPECT_EQ(settings.emgMinTime, -2);
    }
}

TEST_F(StartupSettingsTest, DeviceIdFromTheFile) {
    // A valid ID has three parts of one byte each, the first being the highest: 10.20.30 is 10 *
    // 65536 + 20 * 256 + 30 = 660510. An empty first part counts as 0, so ".1.2" is 256 + 2 = 258.
    // Too few parts or a part above 255 gives the default, 16777215.
    struct {
        const char* value;
        std::int32_t id;
    } cases[] = {{"10.20.30", 660510},  {" 0.0.0 ", 0}, {"abc", 16777215}, {"1.2", 16777215},
                 {"256.0.0", 16777215}, {".1.2", 258},  {"", 16777215}};
    for (auto& c : cases) {
        writeIni(std::string("[GENERAL]\nDeviceID=") + c.value + "\n");
        settings = Settings();
        // The list still holds the previous case's log lines, which would spoil the count of three
        // below.
        host.calls.clear();
        startup.Main();
        EXPECT_EQ(settings.deviceID, c.id) << c.value;
        EXPECT_EQ(logLines().size(), 3u) << "an invalid ID is not logged";
    }
}

TEST_F(StartupSettingsTest, SavedSettingsReadBackAsTheClampedValues) {
    // This start gives settings its paths and defaults; the values below then push many of them
    // out of range in both directions.
    startup.Main();
    Settings& s = settings;
    s.cityThreshold = 3000, s.highwayThreshold = -1, s.cityMinTime = 70000, s.cityMaxTime = 5;
    s.cityDist = 65535, s.highwayDist = 7, s.overSpeed = 99999, s.overTime = -4, s.minSats = 40;
    s.bufferTime = 100000, s.bufferEvents = 7, s.stopTime = -1, s.stopSpeed = 9000, s.goSpeed = -9;
    s.startTime = 70000, s.headChange = 180, s.headTime = -2, s.gsPPPTimeout = 1, s.ipCheck = 1;
    s.useWaypoints = true, s.useCityTime = false;
    s.prevAddress1 = 10, s.prevAddress4 = 255, s.gsPrevAddress2 = 77;
    // Clamping comes before saving so that the file receives the corrected values.
    store.clampSettings();
    store.saveSettings();
    // Copied after both calls, so the comparison uses the values as clamped and not those assigned
    // above.
    Settings saved = s;

    // A new Settings object and a new store leave the file as the only way for the values to get
    // across. The host is the same, so both starts use the same folder.
    Settings fresh;
    SettingsStore freshStore(fresh, log);
    Startup again(fresh, freshStore, log, tick, host);
    host.calls.clear();
    again.Main();
    EXPECT_EQ(fresh, saved);
    // Only the three regular lines appear, so no saved value caused an error when read back.
    EXPECT_EQ(logLines().size(), 3u);
}

}  // namespace
}  // namespace tarvik
