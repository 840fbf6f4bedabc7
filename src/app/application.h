#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "bearers/globalstar/globalstarstate.h"
#include "bearers/internet/internetbearer.h"
#include "bearers/modemsupervision.h"
#include "bearers/portopeners.h"
#include "bearers/globalstar/pppflags.h"
#include "app/beareradapters.h"
#include "app/bearerregistry.h"
#include "app/linkassembly.h"
#include "app/reportingadapters.h"
#include "app/storesettingsio.h"
#include "app/emergencyassembly.h"
#include "core/bytes.h"
#include "core/eventlog.h"
#include "app/maintick.h"
#include "core/messagesound.h"
#include "platform/linuxscreensaver.h"
#include "platform/linuxtimezone.h"
#include "platform/qtbeeper.h"
#include "ui/dialogs/qtdialogs.h"
#include "platform/pulsesoundoutput.h"
#include "platform/qttimer.h"
#include "platform/posixudpsocket.h"
#include "platform/sercomm.h"
#include "platform/systemclock.h"
#include "core/screenwake.h"
#include "core/settings.h"
#include "core/settingsstore.h"
#include "app/startup.h"
#include "core/timehelpers.h"
#include "link/link.h"
#include "position/emergencystate.h"
#include "position/gpsinputs.h"
#include "position/positioning.h"
#include "core/waypoints.h"
#include "ui/reporting/form3.h"
#include "position/reportingpass.h"

namespace tarvik {

// The bytes of the incoming-message sound embedded in the program (an empty result when it is missing).
Bytes readMessageSound();

class Form1;
class frmSplash1;
class TestPanel;
class SingleInstance;
class TerminationSignals;
class TimeChangeWatcher;

// The application object: owns every subsystem for the whole run and wires them to each other, to the
// platform and to the windows. main() makes one and runs it.
class Application : public StartupHost, public TickHost, public EventLogHost {
public:
    Application(int& argc, char** argv);
    ~Application() override;

    int run();

    // StartupHost
    bool handOverToRunningInstance() override;
    std::string programFolder() override;
    std::string environment(const std::string& name) override;
    void resetPppEscapeMap() override;
    void showSplash() override;
    void setSplashProgress(const std::string& text) override;
    void createMainWindow() override;
    void setWaitCursor(bool on) override;
    void loadWaypoints() override;
    void initCRCTables() override;
    void resetReportAge() override;
    void loadMessageSound() override;
    void initMap() override;
    void initLinks() override;
    void sendStart() override;
    void InitHook() override;
    const std::vector<BearerModule>& bearerModules() override;
    void tryCOM2() override;
    void tryUDPGPS() override;
    void resetGPS(bool full) override;
    bool gpsEmulationRunning() override;
    void showTestPanel() override;
    void chooseActive() override;
    void closeSplash() override;
    void showMainWindow() override;
    void queueStartupReport() override;
    bool stopRequested() override { return stopRequested_; }

    // TickHost
    void UpdateGeneral() override;
    void updateMap() override;
    void markGlobalstarRowIfOnline() override;
    void updateStatus(bool reset) override;
    Lamp& rxLamp() override;
    Lamp& txLamp() override;
    bool takePollRequest() override;
    void queuePollResponse() override;
    void doSend() override;
    void countOutbox() override;
    void checkModems() override;

    // EventLogHost
    LogListView& logList() override;
    bool mainWindowVisible() override;
    void showSplashError(const std::string& txt) override;

private:
    // A termination signal: the program ends in order whatever it is doing. Every open dialog is closed
    // (also one that opens meanwhile), start-up runs no further step, and the shutdown runs once from the
    // main event loop itself (or, during start-up, right after it), never inside a dialog's own loop.
    void requestStop();
    void continueStop();
    void closeDialogs();

    void activateMainWindow();
    void registerBearers();
    // What a bearer's folder builds its module over (BearerParts): the platform's ports and timers.
    BearerParts bearerParts();

    QApplication qapp_;
    Settings settings_;
    SystemClock clock_;
    SystemRandom random_;
    LinuxTimeZone zone_;
    QtBeeper beeper_;
    EventLogModel log_;
    PulseSoundOutput soundOutput_;
    MessageSound messageSound_;
    LinuxScreenSaver screenSaver_;
    ScreenWake screenWake_;
    QtDialogs dialogs_;  // owned by the main window once it exists
    TimeHelpers time_;
    SettingsStore store_;
    MainTick tick_;
    Startup startup_;

    // The five serial ports, for the whole run: serComm1 satellite terminal, serComm2 GPS receiver,
    // serComm3 RF radio, serComm4 Globalstar modem, serComm5 Iridium modem. "\\.\COMn" resolves through
    // [PORTS] COMn of Tarvik.ini, else /dev/ttyS(n-1).
    PortResolver portResolver();
    std::vector<std::string> presentSerialPorts();
    serCOMM serComm1_{portResolver()}, serComm2_{portResolver()}, serComm3_{portResolver()},
        serComm4_{portResolver()}, serComm5_{portResolver()};

    // Positioning: the fix and its inputs; Timer5 polls serComm2, Winsock4 feeds the UDP GPS input.
    Positioning positioning_;
    QtTimer timer5_{200};
    PosixUdpSocket winsock4_;
    GpsUdpInput gpsUdp_;
    GpsSerialReader gpsSerial_{serComm2_, timer5_, settings_, log_, positioning_};

    // The main window's single keys go through the settings store.
    StoreSettingsIO settingsIO_{store_};

    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<TimeChangeWatcher> timeWatcher_;
    std::unique_ptr<TerminationSignals> termination_;
    std::unique_ptr<frmSplash1> splash_;
    std::unique_ptr<Form1> form1_;
    QPointer<TestPanel> testPanel_;  // Frame4 on the main window, which owns it; only with GPS emulation
    bool waitCursor_ = false;
    bool stopRequested_ = false;
    bool eventLoopRunning_ = false;
    QTimer stopTimer_;  // retries the stop while a dialog's own event loop still runs

    // The message link protocol wired to its bearers, the main window, positioning, the settings file
    // (store_), the waypoint file, the message sound and the screen wake; the Internet socket Winsock3 and
    // its bearer are part of it.
    LinkAssembly messaging_{
        LinkAssemblyParts{.settings = settings_,
                          .time = time_,
                          .random = random_,
                          .log = log_,
                          .positioning = positioning_,
                          .store = store_,
                          .messageSound = messageSound_,
                          .screenWake = screenWake_,
                          .ports = {serComm1_, serComm2_, serComm3_, serComm4_, serComm5_},
                          .form = form1_}};
    WaypointTable& waypoints_ = messaging_.waypoints;
    Link& link_ = messaging_.link;
    // The Reporting dialog's settings, waypoints and editor values; the server's waypoint messages refresh
    // its list while it is open.
    ReportingServices reportingDialog_{settings_, store_, messaging_.waypoints, log_, beeper_};
    PosixUdpSocket& winsock3_ = messaging_.winsock3;
    InternetBearer& internet_ = messaging_.internet;

    // The once-a-second reporting pass: reports go into the message store; the emergency state is read
    // from emergency_.
    LinkReportQueue reportQueue_{link_};
    LinkReportingBearers reportingBearers_{link_};
    PositioningReceiverReset receiverReset_{positioning_};
    EmergencyState emergency_;  // written by the emergency trigger (emergencyParts_)
    ReportingPass reporting_{
        ReportingPorts{.time = time_,
                       .settings = settings_,
                       .fix = {positioning_.currentFix, positioning_.rmcAge, positioning_.ggaAge,
                               positioning_.firstFixCount, positioning_.reportAge},
                       .waypoints = waypoints_,
                       .queue = reportQueue_,
                       .log = log_,
                       .receiver = receiverReset_,
                       .bearers = reportingBearers_,
                       .emergency = emergency_}};

    // The PPP negotiation of the Globalstar link.
    PppFlags& gsPpp_ = messaging_.globalstar.flags;

    // What the status list shows.
    StatusSources statusSources_{
        link_.activeModem,
        link_.queuedItems,
        link_.satLink,
        link_.iridiumLink,
        link_.gsLink,
        link_.internetLink,
        link_.rfLink,
        gsPpp_,
        positioning_.currentFix,
        positioning_.rmcAge,
        positioning_.ggaAge,
        [this] { return winsock3_.state() == 1; },
        [this] { return winsock4_.state() == 1; },
        [this] { return gpsEmulationRunning(); },
    };

    // The bearers' receive timers (Timer1 is the main window's; the Globalstar modem's lives with the link
    // assembly), the receivers and modem machines of the satellite terminal and the Iridium modem, and the
    // seven port openers.
    FormTimer timer1_;
    QtTimer timer8_{200}, timer10_{200};
    QtTimer& timer11_ = messaging_.timer11;
    SatReceiver satReceiver_{{settings_, time_, log_, serComm1_, timer1_, link_.satLink, messaging_.satBearer,
                              messaging_.linkParser, [this](std::string_view s) { positioning_.parseGPS(s); },
                              [this] { link_.chooseActive(); }}};
    RfReceiver rfReceiver_{settings_,
                           log_,
                           serComm3_,
                           timer8_,
                           link_.rfLink,
                           messaging_.linkParser,
                           [this] { link_.chooseActive(); }};
    IridiumReceiver iridiumReceiver_{{.log = log_, .time = time_, .serComm5 = serComm5_, .Timer10 = timer10_,
                                      .link = link_, .parser = messaging_.linkParser,
                                      .window = messaging_.linkWindow, .bearer = messaging_.iridiumBearer}};
    GlobalstarState& globalstar_ = messaging_.globalstar.state;
    // The modem supervision tick: the Internet keep-alive, then each modem machine whose port is open
    // (the Globalstar, Iridium and satellite terminal machines add themselves as they are built).
    ModemSupervision modems_{log_, [this] { internet_.keepAlive(); }};
    StatusBarPanels panels_{form1_};
    PortOpeners openers_{OpenerParts{.settings = settings_,
                                     .log = log_,
                                     .dialogs = dialogs_,
                                     .panels = panels_,
                                     .serComm1 = serComm1_,
                                     .serComm3 = serComm3_,
                                     .serComm4 = serComm4_,
                                     .serComm5 = serComm5_,
                                     .Timer1 = timer1_,
                                     .Timer8 = timer8_,
                                     .Timer10 = timer10_,
                                     .Timer11 = timer11_,
                                     .winsock3 = winsock3_,
                                     .satLink = link_.satLink,
                                     .internetLink = link_.internetLink,
                                     .rfLink = link_.rfLink,
                                     .gsLink = link_.gsLink,
                                     .iridiumLink = link_.iridiumLink,
                                     .positioning = positioning_,
                                     .gpsSerial = gpsSerial_,
                                     .gpsUdp = gpsUdp_,
                                     .gsTxBuffer = globalstar_.gsTxBuffer}};
    // Every bearer, registered in registerBearers(): added to the link and the supervision tick, read and
    // opened by start-up, shown in the status list.
    BearerRegistry bearers_{link_, modems_};

    // The emergency trigger over emergency_ and the panic key, wired to the main window once it exists.
    // Declared last: it goes first, releasing the desktop's global key while the display connection and
    // the main window still exist.
    std::unique_ptr<EmergencyAssembly> emergencyParts_;
};

}  // namespace tarvik
