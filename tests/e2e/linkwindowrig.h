#pragma once

// A real main window on the offscreen platform over the application's own link wiring (LinkAssembly: the
// compose box's adapter, the message link, the bearer senders, the Internet bearer on a real UDP socket on
// loopback), the real port opener binding that socket, and the dispatch-server simulator as a separate
// process. The scheduler's tick is run by the test.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <memory>

#include "app/linkassembly.h"
#include "app/storesettingsio.h"
#include "bearers/globalstar/globalstarstate.h"
#include "bearers/portopeners.h"
#include "core/deviceid.h"
#include "e2e/simpair.h"
#include "platform/linuxtimezone.h"
#include "platform/posixudpsocket.h"
#include "platform/sercomm.h"
#include "platform/systemclock.h"
#include "position/gpsinputs.h"
#include "support/fakes.h"
#include "support/quietdoubles.h"
#include "ui/mainwindow/composebox.h"
#include "ui/mainwindow/form1.h"
#include "ui/mainwindow/messageview.h"

namespace tarvik {

// No audio and no screen saver: a server text is not part of this test.
class NoSound : public SoundOutput {
public:
    bool isPlaying() override { return false; }
    void play(const Bytes&) override {}
};

struct ComposeOverTheLink : ::testing::Test {
    QTemporaryDir dir;
    quint16 unitPort = test::freeUdpPort();
    std::unique_ptr<test::DispatchSimProcess> sim;

    Settings settings;
    SystemClock clock;
    SystemRandom random;
    LinuxTimeZone zone;
    test::RecordingLog log;
    test::RecordingBeeper beeper;
    test::RecordingDialogs dialogs;
    TimeHelpers time{clock, zone, log};
    SettingsStore store{settings, log};
    StoreSettingsIO settingsIO{store};
    Positioning positioning{settings, log, time};
    NoSound soundOutput;
    MessageSound sound{soundOutput, log};
    test::NoSavers saver;
    ScreenWake wake{saver, log};
    serCOMM serComm1, serComm2, serComm3, serComm4, serComm5;  // never opened: those bearers are off
    std::unique_ptr<Form1> form;
    LinkAssembly messaging{LinkAssemblyParts{.settings = settings,
                                             .time = time,
                                             .random = random,
                                             .log = log,
                                             .positioning = positioning,
                                             .store = store,
                                             .messageSound = sound,
                                             .screenWake = wake,
                                             .ports = {serComm1, serComm2, serComm3, serComm4, serComm5},
                                             .form = form}};
    Link& link = messaging.link;

    // What the port openers need besides the Internet socket.
    test::ManualTimer timer1, timer5, timer8, timer10, timer11;
    PosixUdpSocket winsock4;
    GpsSerialReader gpsSerial{serComm2, timer5, settings, log, positioning};
    GpsUdpInput gpsUdp{winsock4, settings, log, positioning};
    GlobalstarState globalstar;
    StatusBarPanels panels{form};
    PortOpeners openers{OpenerParts{.settings = settings,
                                    .log = log,
                                    .dialogs = dialogs,
                                    .panels = panels,
                                    .serComm1 = serComm1,
                                    .serComm3 = serComm3,
                                    .serComm4 = serComm4,
                                    .serComm5 = serComm5,
                                    .Timer1 = timer1,
                                    .Timer8 = timer8,
                                    .Timer10 = timer10,
                                    .Timer11 = timer11,
                                    .winsock3 = messaging.winsock3,
                                    .satLink = link.satLink,
                                    .internetLink = link.internetLink,
                                    .rfLink = link.rfLink,
                                    .gsLink = link.gsLink,
                                    .iridiumLink = link.iridiumLink,
                                    .positioning = positioning,
                                    .gpsSerial = gpsSerial,
                                    .gpsUdp = gpsUdp,
                                    .gsTxBuffer = globalstar.gsTxBuffer}};

    // Where the simulator writes the files it receives.
    QString receivedFolder() const { return dir.filePath("received"); }

    void SetUp() override {
        ASSERT_TRUE(QDir(dir.path()).mkpath("received"));
        sim = std::make_unique<test::DispatchSimProcess>(
            QStringList{"--listen", "127.0.0.1:0", "--unit", QString("127.0.0.1:%1").arg(unitPort),
                        "--device", "1.200.7", "--packetize", "on", "--save-files", receivedFolder()});
        const quint16 serverPort = sim->waitReady();
        ASSERT_GT(serverPort, 0);

        const std::string folder = dir.path().toStdString() + "/";
        settings.appFolder = folder;
        settings.iniFile = folder + "Tarvik.ini";
        settings.msgFile = folder + "messages.txt";
        settings.fontSize = 10;
        settings.deviceID = strtoID("1.200.7");
        settings.cdpdActive = true;
        settings.cdpdPacketize = true;
        settings.cdpdReceivePort = unitPort;
        settings.cdpdTransmitPort = serverPort;
        settings.ipAddress1 = 127;
        settings.ipAddress4 = 1;
        settings.ipCheck = 840;

        form = std::make_unique<Form1>(
            Form1Services{log, beeper, clock, settings, settingsIO, dialogs, messaging.composeLink, {}});
        messaging.attachWindow(*form);
        form->Form1_Load();
        // The start-up's order: the link records, the send state with the Device Reset, the Internet
        // socket, the bearer choice, the window shown.
        link.initLinks();
        link.sendStart();
        openers.tryUDP();
        link.chooseActive();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ASSERT_TRUE(log.contains("<INTERNET> Listening on UDP port " + std::to_string(unitPort)));
        ASSERT_EQ(link.activeModem, bearer::Internet);
    }

    // Runs the transmit scheduler every 100 ms (the program's tick runs it every 200 ms) and the event loop
    // in between, until `done` holds; false after `timeoutMs`.
    bool tickUntil(const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            link.doSend();
            link.countOutbox();
            QTest::qWait(100);
            sim->records();
            if (done()) return true;
        }
        return false;
    }
    int count(const std::string& line) const {
        return static_cast<int>(std::count(log.lines.begin(), log.lines.end(), line));
    }
    std::string logText() const {
        std::string out;
        for (const std::string& l : log.lines)
            out += l + "\n";
        return out;
    }
};

}  // namespace tarvik
