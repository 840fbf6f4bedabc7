#include "app/application.h"

#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <stdexcept>

#include "bearers/globalstar/gsstates.h"
#include "core/guard.h"
#include "platform/logcategory.h"
#include "platform/singleinstance.h"
#include "platform/terminationsignals.h"
#include "platform/timechangewatcher.h"
#include "ui/mainwindow/form1.h"
#include "ui/mainwindow/waitpointer.h"
#include "ui/options/form2.h"
#include "ui/extras/frmsplash1.h"
#include "ui/extras/testpanel.h"
#include "ui/mainwindow/loglistwidget.h"
#include "platform/hotkeys.h"
#include "ui/mainwindow/timeformat.h"
#include "version.h"

// The resources are compiled into a static library; registering them by hand keeps the linker from dropping
// them.
static void initResources() {
    Q_INIT_RESOURCE(tarvik);
}

namespace tarvik {

Bytes readMessageSound() {
    initResources();
    QFile file(QStringLiteral(":/sounds/msg.wav"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

Application::Application(int& argc, char** argv)
    : qapp_(argc, argv),
      log_(clock_, beeper_, *this),
      messageSound_(soundOutput_, log_),
      screenWake_(screenSaver_, log_),
      dialogs_(log_, beeper_, [this]() -> QWidget* { return form1_.get(); }),
      time_(clock_, zone_, log_),
      store_(settings_, log_),
      tick_(time_, log_, *this),
      startup_(settings_, store_, log_, tick_, *this),
      positioning_(settings_, log_, time_),
      gpsUdp_(winsock4_, settings_, log_, positioning_) {
    positioning_.setGpsPort(&serComm2_);
    timer1_.onTimeout = [this] { satReceiver_.Timer1_Timer(); };
    timer8_.onTimeout = [this] { rfReceiver_.Timer8_Timer(); };
    timer10_.onTimeout = [this] { iridiumReceiver_.Timer10_Timer(); };
    modemLinesFromTestFolder({&serComm1_, &serComm2_, &serComm3_, &serComm4_, &serComm5_});
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    // The event log's time stamps take the system's date and time separators (from the locale of the
    // environment: LC_ALL, LC_TIME, LANG).
    const QLocale locale;
    log_.dateSeparator = formatSeparator(locale.dateFormat(QLocale::ShortFormat), '/');
    log_.timeSeparator = formatSeparator(locale.timeFormat(QLocale::ShortFormat), ':');
    // The splash closes before the main window shows: the program ends only when the main window unloads.
    QApplication::setQuitOnLastWindowClosed(false);
    modems_.addMachine(messaging_.globalstar.machine);
    modems_.addMachine(iridiumReceiver_);
    modems_.addMachine(satReceiver_.machine);
    registerBearers();
}

// The bearers, one line each. The five built in (the link assembly gives the link their link sides, the
// machines are added above, the status list has their rows) register their openers; another bearer adds
// one line here: bearers_.add(<its folder's module>(bearerParts())).
void Application::registerBearers() {
    for (BearerModule& m : openers_.bearerModules())
        bearers_.add(std::move(m));
    statusSources_.registeredBearers = &bearers_.modules();
}

BearerParts Application::bearerParts() {
    return {.settings = settings_,
            .time = time_,
            .log = log_,
            .link = link_,
            .parser = messaging_.linkParser,
            .window = messaging_.linkWindow,
            .opener = {settings_, log_, dialogs_, panels_},
            .makeTimer = [](int ms) -> std::unique_ptr<Timer> { return std::make_unique<QtTimer>(ms); },
            .makeSerialPort = [this]() -> std::unique_ptr<SerialPort> {
                return std::make_unique<serCOMM>(portResolver());
            },
            .makeUdpSocket = []() -> std::unique_ptr<UdpSocket> { return std::make_unique<PosixUdpSocket>(); }};
}

Application::~Application() = default;

// "COMn (device)" for every COM number whose device exists, as [PORTS] or the default names it.
std::vector<std::string> Application::presentSerialPorts() {
    std::vector<std::string> ports;
    const std::string present = serComm1_.enumeratePorts();
    const PortResolver resolve = portResolver();
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (present[i] != '\x01') continue;
        const std::string n = std::to_string(i + 1);
        ports.push_back("COM" + n + " (" + resolve("\\\\.\\COM" + n) + ")");
    }
    return ports;
}

PortResolver Application::portResolver() {
    return [this](const std::string& portName) { return comPortDevice(settings_.iniFile, portName); };
}

int Application::run() {
    // A kill, Ctrl+C or the end of the session closes the main window as the system would: no exit question,
    // the window place saved, the sockets and ports closed, whatever dialog is open at the moment.
    termination_ = std::make_unique<TerminationSignals>();
    QObject::connect(termination_.get(), &TerminationSignals::terminationRequested,
                     [this] { requestStop(); });
    stopTimer_.setInterval(20);
    QObject::connect(&stopTimer_, &QTimer::timeout, [this] { continueStop(); });

    // A start that found another instance ends; with an error code when that one did not take the handover.
    if (!startup_.Main()) return instance_ && !instance_->handedOver() ? 1 : 0;
    if (stopRequested_) {  // during start-up (in a message box): it has run no step since
        stopTimer_.stop();
        if (form1_) form1_->closeBySystem();
        return 0;
    }

    timeWatcher_ = std::make_unique<TimeChangeWatcher>();
    QObject::connect(timeWatcher_.get(), &TimeChangeWatcher::timeChanged, [this] {
        zone_.reload();
        time_.timeChange();
    });
    eventLoopRunning_ = true;
    return QApplication::exec();
}

void Application::requestStop() {
    if (stopRequested_) return;
    stopRequested_ = true;
    stopTimer_.start();
    continueStop();
}

// Closes what is open; once no dialog's loop is left on the stack, the main loop runs the shutdown.
void Application::continueStop() {
    closeDialogs();
    if (!eventLoopRunning_ || QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1)
        return;  // start-up finishes first, or a dialog's caller is still on its way out
    stopTimer_.stop();
    if (form1_)
        form1_->closeBySystem();  // ends the event loop once the shutdown is done
    else
        QCoreApplication::quit();
}

// Each dialog's exec() returns as if it had been cancelled (the exit question answers No, a countdown ends
// without firing), so the code that opened it finishes before the shutdown starts.
void Application::closeDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
}

// ---- start-up -------------------------------------------------------------------------------------------

bool Application::handOverToRunningInstance() {
    instance_ = std::make_unique<SingleInstance>(QCoreApplication::applicationDirPath());
    if (!instance_->claim()) return true;
    QObject::connect(instance_.get(), &SingleInstance::activationRequested, [this] { activateMainWindow(); });
    return false;
}

void Application::activateMainWindow() {
    if (!form1_) return;
    if (form1_->isMinimized()) form1_->setWindowState(form1_->windowState() & ~Qt::WindowMinimized);
    form1_->show();
    form1_->raise();
    form1_->activateWindow();
    qCInfo(lcInstance) << "main window restored and raised";
}

std::string Application::programFolder() {
    return QCoreApplication::applicationDirPath().toStdString();
}

// APPDATA, the folder of the message history by default, is the user's data folder on Linux: $APPDATA
// when set, else $XDG_DATA_HOME, else $HOME/.local/share.
std::string Application::environment(const std::string& name) {
    std::string value = qEnvironmentVariable(name.c_str()).toStdString();
    if (name != "APPDATA" || !value.empty()) return value;
    value = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
    if (!value.empty()) return value;
    value = qEnvironmentVariable("HOME").toStdString();
    return value.empty() ? std::string() : value + "/.local/share";
}

void Application::resetPppEscapeMap() {
    globalstar_.resetPppEscapeMap();
}

void Application::showSplash() {
    splash_ = std::make_unique<frmSplash1>();  // shows itself
}

void Application::setSplashProgress(const std::string& text) {
    if (splash_) splash_->setProgress(QString::fromStdString(text));
}

void Application::createMainWindow() {
    if (form1_) return;
    form1_ = std::make_unique<Form1>(
        Form1Services{log_, beeper_, clock_, settings_, settingsIO_, dialogs_, messaging_.composeLink,
                      [this](int n) -> SerialPort* {
                          SerialPort* ports[] = {&serComm1_, &serComm2_, &serComm3_, &serComm4_, &serComm5_};
                          return ports[n - 1];
                      },
                      &statusSources_});
    emergencyParts_ =
        std::make_unique<EmergencyAssembly>(EmergencyAssemblyParts{.state = emergency_,
                                                                   .settings = settings_,
                                                                   .currentFix = positioning_.currentFix,
                                                                   .log = log_,
                                                                   .beeper = beeper_,
                                                                   .messages = reportQueue_,
                                                                   .screenWake = screenWake_,
                                                                   .form = *form1_,
                                                                   .hotKeys = makeHotKeyPlatform()});
    form1_->List1->onFocusIn = [this] { log_.listGotFocus(); };
    form1_->List1->onFocusOut = [this] { log_.listLostFocus(); };
    form1_->onUnloaded = [] { QCoreApplication::quit(); };
    form1_->reporting = &reportingDialog_;
    messaging_.waypointsForLink.showWayPointsHook = [this](std::int32_t selected) {
        reportingDialog_.showWayPoints(selected);
    };
    // "&Resend Now": every bearer may be probed again at the next scheduler pass.
    form1_->resetProbeDelays = [this] {
        for (const BearerModule& m : bearers_.modules())
            if (LinkRecord* r = link_.linkRecord(m.number)) r->probeDelay = 0;
    };
    // View > Options: a fresh dialog at each opening; its OK re-opens what changed through the openers.
    form1_->optionsDialog = [this] {
        Form2 dialog(OptionsServices{.settings = settings_,
                                     .store = store_,
                                     .settingsIO = settingsIO_,
                                     .log = log_,
                                     .beeper = beeper_,
                                     .openers = openers_,
                                     .serComm1 = serComm1_,
                                     .serComm2 = serComm2_,
                                     .serComm3 = serComm3_,
                                     .serComm4 = serComm4_,
                                     .serComm5 = serComm5_,
                                     .winsock3 = winsock3_,
                                     .winsock4 = winsock4_,
                                     .mapLoaded = [this] { return form1_->mapLoaded; },
                                     .initMap = [this] { form1_->initMap(); },
                                     .InitHook = [this] { form1_->InitHook(); },
                                     .chooseActive = [this] { link_.chooseActive(); },
                                     .applyFontSize = [this](int size) { form1_->applyFontSize(size); },
                                     .focusMainWindow = [this] { activateMainWindow(); },
                                     .presentPorts = [this] { return presentSerialPorts(); }},
                     form1_.get());
        dialog.exec();
    };
    // The shutdown closes the UDP sockets: the Internet bearer's and the GPS one.
    form1_->closeSockets = [this] {
        winsock3_.close();
        winsock4_.close();
    };
    // The satellite terminal's receive timer is the window's.
    timer1_.attach(form1_->Timer1);
    QObject::connect(form1_->Timer2, &QTimer::timeout, [this] { tick_.mainTick(); });
    form1_->Timer2->start();
    // The file-transfer sender runs on the window's fileTimer; on Globalstar it sends only while the
    // serial transmit buffer is empty.
    messaging_.attachWindow(*form1_);
    messaging_.fileTransfer.globalstarBufferEmpty = [this] { return globalstar_.gsTxBuffer.empty(); };
    // The transparent link's sender runs for the whole life of the main window.
    messaging_.transTimer.start();
    // The hidden test panel, only with GPS emulation switched on (the one way it is ever shown, so a normal
    // start does not pay for building it): the emulation runs from now on, and its "Block" box holds back the
    // link's acknowledgements.
    if (gpsEmulationSwitchedOn()) {
        testPanel_ = new TestPanel(positioning_, time_, link_, form1_->clientArea());
        form1_->Frame4 = testPanel_;
        testPanel_->Timer6->start();
    }
    messaging_.linkWindow.blockAcknowledgementsHook = [this] { return testPanel_ && testPanel_->blockAcknowledgements(); };
    // The window exists before its load runs, so that lines the load logs find the list.
    form1_->Form1_Load();
}

void Application::setWaitCursor(bool on) {
    if (on && !waitCursor_) QApplication::setOverrideCursor(waitPointer());
    if (!on && waitCursor_) QApplication::restoreOverrideCursor();
    waitCursor_ = on;
}

void Application::loadWaypoints() {
    tarvik::loadWaypoints(waypoints_, settings_.appFolder, log_);
}
void Application::initCRCTables() {
    // The checksum tables (link/checksums.h) are compile-time constants: nothing is left to build.
}
void Application::resetReportAge() {
    positioning_.reportAge = 0;
}

void Application::loadMessageSound() {
    messageSound_.msgWave = readMessageSound();
    if (messageSound_.msgWave.empty()) throw std::runtime_error("Resource MSG not found");
}
void Application::initMap() {
    form1_->initMap();
}
void Application::initLinks() {
    link_.initLinks();
}
void Application::sendStart() {
    link_.sendStart();
}
void Application::InitHook() {
    form1_->InitHook();
}
const std::vector<BearerModule>& Application::bearerModules() {
    return bearers_.modules();
}
void Application::tryCOM2() {
    openers_.tryCOM2();
}
void Application::tryUDPGPS() {
    openers_.tryUDPGPS();
}
void Application::resetGPS(bool full) {
    positioning_.resetGPS(full);
}
bool Application::gpsEmulationRunning() {
    return testPanel_ && testPanel_->Timer6->isActive();
}
void Application::showTestPanel() {
    if (!testPanel_) return;
    testPanel_->showEmulation();
    form1_->doSize(true);  // the panes make room for it
}
void Application::chooseActive() {
    link_.chooseActive();
}

void Application::closeSplash() {
    if (splash_) splash_->close();
    splash_.reset();
}

void Application::showMainWindow() {
    createMainWindow();
    form1_->show();
    form1_->updateStatus(true);
    form1_->repaint();
}

void Application::queueStartupReport() {
    // Queued once the event loop has shown the main window: storing the report syncs the outbox to disk,
    // which would otherwise hold back the window's first appearance.
    QTimer::singleShot(0, form1_.get(), [this] {
        if (stopRequested_) return;  // a signal came first: nothing of start-up after the stop
        guarded(log_, "Main", [&] { link_.queueStartupReport(positioning_.currentFix); });
    });
}

// ---- main tick ------------------------------------------------------------------------------------------

void Application::UpdateGeneral() {
    reporting_.UpdateGeneral();
}
void Application::updateMap() {
    form1_->updateMap();
}
// While the Globalstar link is online its row's time counts up.
void Application::markGlobalstarRowIfOnline() {
    if (link_.gsLink.in(GsState::Online)) link_.gsLink.changed = true;
}
void Application::updateStatus(bool reset) {
    form1_->updateStatus(reset);
}
Lamp& Application::rxLamp() {
    return form1_->rxLamp;
}
Lamp& Application::txLamp() {
    return form1_->txLamp;
}
bool Application::takePollRequest() {
    return link_.takePollRequest();
}
void Application::queuePollResponse() {
    link_.queuePollResponse(positioning_.currentFix);
}
void Application::doSend() {
    link_.doSend();
}
void Application::countOutbox() {
    link_.countOutbox();
}
void Application::checkModems() {
    modems_.checkModems();
}

// ---- event log ------------------------------------------------------------------------------------------

LogListView& Application::logList() {
    createMainWindow();
    return *form1_->List1;
}

bool Application::mainWindowVisible() {
    return form1_ && form1_->isVisible();
}

void Application::showSplashError(const std::string& txt) {
    if (splash_) splash_->showError(QString::fromStdString(txt));
}

}  // namespace tarvik
