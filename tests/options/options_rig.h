#pragma once

// The Options dialog over real parts: the settings file in a temporary folder through the real store, the
// real port openers with pseudo-terminals for the serial devices and UDP sockets on loopback, and
// recorders for what the OK asks of the main window.

#include <gtest/gtest.h>
#include <sys/file.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "app/storesettingsio.h"
#include "bearers/portopeners.h"
#include "core/deviceid.h"
#include "core/timehelpers.h"
#include "platform/posixudpsocket.h"
#include "platform/sercomm.h"
#include "support/fakes.h"
#include "support/modal.h"
#include "support/openerrig.h"
#include "support/pty.h"
#include "ui/dialogs/frminfo.h"
#include "ui/dialogs/frmpass.h"
#include "ui/options/form2.h"

namespace tarvik::test {

inline quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}

class RecordingPanels : public StatusPanels {
public:
    std::map<std::string, std::string> shown;
    void showPanel(const std::string& key, const std::string& text) override { shown[key] = text; }
    void hidePanel(const std::string& key) override { shown.erase(key); }
};

// The settings file and what the openers and the dialog report to.
struct OptionsEnv {
    QTemporaryDir dir;
    RecordingLog log;
    RecordingBeeper beeper;
    RecordingDialogs dialogs;  // the openers' failure boxes
    RecordingPanels panels;
    Settings settings;
    SettingsStore store{settings, log};
    StoreSettingsIO settingsIO{store};
    FakeClock clock;
    FixedZone zone{centralEurope()};
    TimeHelpers time{clock, zone, log};
};

struct OptionsRig : OptionsEnv, OpenerPartsRig {
    // What the OK asks of the main window.
    bool mapLoaded = false;
    int initMaps = 0, initHooks = 0, choices = 0, focuses = 0;
    std::vector<int> fontSizes;
    std::unique_ptr<Form2> form;

    // A unit as start-up leaves it with the built-in defaults (every device off).
    OptionsRig() : OpenerPartsRig(settings, log, time, dialogs, panels) {
        settings.appFolder = dir.path().toStdString() + "/";
        settings.iniFile = settings.appFolder + "Tarvik.ini";
        settings.fontSize = 10;
        settings.rxFile = settings.appFolder + "data.in";
        settings.txFile = settings.appFolder + "data.out";
        settings.msgFile = "/home/driver/.local/share/tarvik_messages.txt";
        settings.unitsKM = true;
        settings.deviceID = kDefaultDeviceID;
        settings.pdtPort = 1, settings.pdtSettings = "9600,n,8,1";
        settings.iridiumPort = 1, settings.iridiumSettings = "19200,n,8,1";
        settings.rfPort = 1, settings.rfSettings = "4800,n,8,1";
        settings.gsPort = 1, settings.gsSettings = "38400,n,8,1";
        settings.gsReceivePort = 3616, settings.gsTransmitPort = 3615, settings.gsPPPTimeout = 5;
        settings.gpsPort = 2, settings.gpsSettings = "4800,n,8,1", settings.gpsUDPPort = 2000;
        settings.cdpdReceivePort = 4004, settings.cdpdTransmitPort = 4004;
        settings.ipAddress1 = settings.gsAddress1 = 127, settings.ipAddress4 = settings.gsAddress4 = 1;
        settings.ipCheck = 840;
        settings.emgDelay = 5, settings.usePanicKey = true, settings.panicKey = 7;
    }

    // The devices opened as start-up opens them.
    void startUp() {
        openers.tryCOM();
        openers.tryCOM2();
        openers.tryCOM3();
        openers.tryCOM4();
        openers.tryCOM5();
        openers.tryUDP();
        openers.tryUDPGPS();
        log.lines.clear();
        dialogs.infos.clear();
    }

    OptionsServices services() {
        return OptionsServices{.settings = settings,
                               .store = store,
                               .settingsIO = settingsIO,
                               .log = log,
                               .beeper = beeper,
                               .openers = openers,
                               .serComm1 = com1,
                               .serComm2 = com2,
                               .serComm3 = com3,
                               .serComm4 = com4,
                               .serComm5 = com5,
                               .winsock3 = winsock3,
                               .winsock4 = winsock4,
                               .mapLoaded = [this] { return mapLoaded; },
                               .initMap = [this] { ++initMaps; },
                               .InitHook = [this] { ++initHooks; },
                               .chooseActive = [this] { ++choices; },
                               .applyFontSize = [this](int size) { fontSizes.push_back(size); },
                               .focusMainWindow = [this] { ++focuses; },
                               .presentPorts = {}};
    }

    Form2& open() {
        form = std::make_unique<Form2>(services());
        form->show();
        QApplication::setActiveWindow(form.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }

    // Presses OK. A check's message box is answered and its text returned (empty when none came); the
    // settings password prompt, when it comes, is handed to `prompt` (which must end it).
    QString ok(std::function<void(frmPass*)> prompt = {}) {
        QString message;
        QTimer watch;  // lives as long as this OK
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible()) return;
            if (auto* info = qobject_cast<frmInfo*>(w)) {
                message = info->Label1->text();
                info->Command1->click();
            } else if (auto* pass = qobject_cast<frmPass*>(w); pass && prompt) {
                prompt(pass);
            }
        });
        watch.start(5);
        form->Command1->click();
        return message;
    }

    bool accepted() const { return form->result() == QDialog::Accepted && !form->isVisible(); }

    std::string file() const {
        std::ifstream f(settings.iniFile, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string key(const char* section, const char* name) {
        return store.GetSettingStr(section, name, "<none>");
    }

    // The <COM>, <GPS> and <INTERNET> lines of the openers, in order.
    std::vector<std::string> openerLines() const {
        std::vector<std::string> out;
        for (const auto& l : log.lines)
            if (l.rfind("<COM>", 0) == 0 || l.rfind("<GPS>", 0) == 0 || l.rfind("<INTERNET>", 0) == 0 ||
                l.rfind("<WARNING>", 0) == 0)
                out.push_back(l);
        return out;
    }
};

}  // namespace tarvik::test
