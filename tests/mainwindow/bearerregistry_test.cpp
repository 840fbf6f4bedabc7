// A bearer that takes part through its registration alone: the test-only loopback bearer
// (support/loopbackbearer.h) registered beside the five, as the application registers a bearer. Start-up
// reads its settings section and runs its opener, the link schedules it in its place of preference, the
// supervision tick steps its machine and the status list shows its row.
#include <QFile>
#include <QTreeWidget>
#include <algorithm>

#include "app/bearerregistry.h"
#include "app/startup.h"
#include "mainwindow/form1_fixture.h"
#include "support/fakebearers.h"
#include "support/fakelink.h"
#include "support/idletickhost.h"
#include "support/loopbackbearer.h"

namespace tarvik {
namespace {

// Start-up over the registry: every step but the bearers' is a no-op; the link is the real one.
class RegistryHost : public StartupHost {
public:
    RegistryHost(const std::string& folder, Link& link, BearerRegistry& registry)
        : folder_(folder), link_(link), registry_(registry) {}
    std::vector<std::string> gpsOpeners;

    bool handOverToRunningInstance() override { return false; }
    std::string programFolder() override { return folder_; }
    std::string environment(const std::string&) override { return "/tmp"; }
    void resetPppEscapeMap() override {}
    void showSplash() override {}
    void setSplashProgress(const std::string&) override {}
    void createMainWindow() override {}
    void setWaitCursor(bool) override {}
    void loadWaypoints() override {}
    void initCRCTables() override {}
    void resetReportAge() override {}
    void loadMessageSound() override {}
    void initMap() override {}
    void initLinks() override { link_.initLinks(); }
    void sendStart() override { link_.sendStart(); }
    void InitHook() override {}
    const std::vector<BearerModule>& bearerModules() override { return registry_.modules(); }
    void tryCOM2() override { gpsOpeners.push_back("tryCOM2"); }
    void tryUDPGPS() override { gpsOpeners.push_back("tryUDPGPS"); }
    void resetGPS(bool) override {}
    bool gpsEmulationRunning() override { return false; }
    void showTestPanel() override {}
    void chooseActive() override { link_.chooseActive(); }
    void closeSplash() override {}
    void showMainWindow() override {}
    void queueStartupReport() override {}
    bool stopRequested() override { return false; }

private:
    std::string folder_;
    Link& link_;
    BearerRegistry& registry_;
};

// Frame sets the bearers' receivers hand over.
struct RecordingSink : FrameSetSink {
    std::vector<std::pair<std::string, Bytes>> parsed;
    void parse(std::string_view bearer, const Bytes& data, bool) override {
        parsed.emplace_back(bearer, data);
    }
};

struct BearerRegistryTest : test::Form1Fixture {
    test::FixedZone zone{test::centralEurope()};
    TimeHelpers time{clock, zone, log};
    test::FixedRandom random;
    WaypointTable waypoints;
    test::RecordingSenders senders{settings};
    test::RecordingWindow window;
    test::RecordingPositioning positioning;
    Link messageLink{settings, time, random, log, waypoints, senders, window, positioning};
    ModemSupervision modems{log, {}};
    BearerRegistry registry{messageLink, modems};
    RecordingSink sink;
    test::RecordingDialogs openerDialogs;
    struct NoPanels : StatusPanels {
        void showPanel(const std::string&, const std::string&) override {}
        void hidePanel(const std::string&) override {}
    } panels;
    BearerParts parts{.settings = settings,
                      .time = time,
                      .log = log,
                      .link = messageLink,
                      .parser = sink,
                      .window = window,
                      .opener = {settings, log, openerDialogs, panels},
                      .makeTimer = [](int ms) -> std::unique_ptr<Timer> {
                          auto t = std::make_unique<test::ManualTimer>();
                          t->ms = ms;
                          return t;
                      },
                      .makeSerialPort = {},
                      .makeUdpSocket = {}};

    // Start-up over a Tarvik.ini with `ini` in the fixture's folder.
    void startUp(RegistryHost& host, const std::string& ini) {
        QFile f(dir.filePath(QStringLiteral("Tarvik.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini.data(), static_cast<qint64>(ini.size()));
        f.close();
        SettingsStore store{settings, log};
        test::IdleTickHost tickHost;
        MainTick tick{time, log, tickHost};
        Startup startup{settings, store, log, tick, host};
        ASSERT_TRUE(startup.Main());
    }
};

TEST_F(BearerRegistryTest, ASixthBearerTakesPartThroughItsRegistrationAlone) {
    senders.attach(messageLink);  // the five, as the link assembly adds them
    std::vector<std::string> opened;
    for (auto [number, name] : {std::pair{bearer::Sat, "Sat"}, std::pair{bearer::RF, "RF"}})
        registry.add({.number = number,
                      .openOrder = number == bearer::Sat ? openorder::Sat : openorder::RF,
                      .open = [&opened, name = std::string(name)] { opened.push_back(name); }});
    registry.add(test::loopbackModule(parts));  // the one registration line
    test::LoopbackParts& loop = test::loopbackParts(registry.modules().back());

    // Start-up reads its section and runs its opener after the GPS inputs and the bearers before it.
    RegistryHost host(dir.path().toStdString(), messageLink, registry);
    startUp(host, "[LOOPBACK]\r\nActive=1\r\nPort=7\r\n");
    EXPECT_TRUE(loop.active);
    EXPECT_EQ(loop.port, 7);
    EXPECT_EQ(loop.opened, 1);
    EXPECT_TRUE(loop.timer->isActive());
    EXPECT_EQ(opened, (std::vector<std::string>{"Sat", "RF"}));
    EXPECT_EQ(host.gpsOpeners, (std::vector<std::string>{"tryCOM2", "tryUDPGPS"}));
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "<COM> Loopback port 7 open"), log.lines.end());

    // With none of the five ready it is the active bearer and the scheduler sends over it.
    EXPECT_EQ(messageLink.activeModem, test::kLoopbackNumber);
    messageLink.doSend();
    ASSERT_EQ(loop.bearer.sent.size(), 1u) << "the start-up Device Reset goes over the loopback bearer";
    EXPECT_TRUE(senders.take().empty());
    EXPECT_EQ(messageLink.linkRecord("Loopback"), &loop.record());

    // Every bearer before it in preference wins once ready; the ones after it do not.
    messageLink.iridiumLink.enter(BearerState::Ready);  // preference 4
    messageLink.iridiumLink.available = 1;
    messageLink.chooseActive();
    EXPECT_EQ(messageLink.activeModem, bearer::Iridium);
    messageLink.iridiumLink.available = 0;
    messageLink.gsLink.enter(BearerState::Ready);  // preference 5: dials on demand from its idle states
    messageLink.gsLink.available = 1;
    messageLink.chooseActive();
    EXPECT_EQ(messageLink.activeModem, bearer::GS);
    messageLink.gsLink.available = 0;
    messageLink.chooseActive();
    EXPECT_EQ(messageLink.activeModem, test::kLoopbackNumber);

    // Its receive tick hands frame sets to the parser under its name; the supervision tick steps it.
    loop.inbound.push_back({0x01});
    loop.timer->onTimeout();
    ASSERT_EQ(sink.parsed.size(), 1u);
    EXPECT_EQ(sink.parsed[0].first, "Loopback");
    modems.checkModems();
    EXPECT_EQ(loop.machineSteps, 1);

    // Its row in the status list, in the place of its key, and the active bearer's name.
    PppFlags ppp;
    GpsFix fix;
    std::int32_t rmcAge = 255, ggaAge = 255;
    settings.rfActive = true;
    StatusSources sources{messageLink.activeModem,
                          messageLink.queuedItems,
                          messageLink.satLink,
                          messageLink.iridiumLink,
                          messageLink.gsLink,
                          messageLink.internetLink,
                          messageLink.rfLink,
                          ppp,
                          fix,
                          rmcAge,
                          ggaAge,
                          {},
                          {},
                          {},
                          &registry.modules()};
    form =
        std::make_unique<Form1>(Form1Services{log, beeper, clock, settings, io, dialogs, link, {}, &sources});
    form->Form1_Load();
    form->updateStatus(true);
    auto rows = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < form->ListView2->topLevelItemCount(); ++i)
            out.push_back(form->ListView2->topLevelItem(i)->text(0).toStdString());
        return out;
    };
    EXPECT_EQ(rows(), (std::vector<std::string>{"Active Modem: Loopback", "RF: Could not open COM port",
                                                "Loopback: OK", "Buffer: Data sent OK", "GPS: Disabled"}));

    // Switched off and re-opened: its row goes at the next redraw.
    loop.active = false;
    registry.modules().back().open();
    EXPECT_EQ(loop.opened, 1);
    EXPECT_FALSE(loop.timer->isActive());
    form->updateStatus(false);
    const std::vector<std::string> after = rows();
    EXPECT_EQ(std::count(after.begin(), after.end(), "Loopback: OK"), 0);
    EXPECT_EQ(after.size(), 4u);
}

}  // namespace
}  // namespace tarvik
