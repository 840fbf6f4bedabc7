// The seven port openers over real parts: pseudo-terminals for the serial devices (named through a port
// resolver as [PORTS] would), real UDP sockets on loopback, and a journal that keeps the event log, the
// message boxes and the status-bar panels in one order.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#include "support/pty.h"

#include <QUdpSocket>
#include <functional>
#include <map>
#include <stdexcept>

#include "bearers/portopeners.h"
#include "platform/posixudpsocket.h"
#include "platform/sercomm.h"
#include "support/fakes.h"
#include "support/openerrig.h"

namespace tarvik {
namespace {

using Events = std::vector<std::string>;

class JournalLog : public EventLog {
public:
    explicit JournalLog(Events& e) : e_(e) {}
    void addText1(std::string_view txt) override { e_.push_back("log " + std::string(txt)); }

private:
    Events& e_;
};

class JournalDialogs : public Dialogs {
public:
    explicit JournalDialogs(Events& e) : e_(e) {}
    int beeps = 0;
    void showInfo(const std::string& message, bool beep) override {
        e_.push_back("box " + message);
        beeps += beep;
    }
    bool askYesNo(const std::string&, bool, bool) override { throw std::logic_error("no question expected"); }

private:
    Events& e_;
};

class JournalPanels : public StatusPanels {
public:
    explicit JournalPanels(Events& e) : e_(e) {}
    std::map<std::string, std::string> shown;  // visible panels and their texts
    void showPanel(const std::string& key, const std::string& text) override {
        e_.push_back("show " + key + " " + text);
        shown[key] = text;
    }
    void hidePanel(const std::string& key) override {
        e_.push_back("hide " + key);
        shown.erase(key);
    }

private:
    Events& e_;
};

// A pseudo-terminal; the unit opens its slave.
struct Pty : test::Pty {
    const std::string& path = slavePath;
    std::string read(std::size_t want) { return receive(want, std::chrono::milliseconds(1000)); }
};

// What the openers report to, in one journal, and the settings they read.
struct JournalEnv {
    Events events;
    JournalLog log{events};
    JournalDialogs dialogs{events};
    JournalPanels panels{events};
    Settings settings;
    test::FakeClock clock;
    test::FixedZone zone{test::centralEurope()};
    TimeHelpers time{clock, zone, log};
};

struct OpenerRig : JournalEnv, test::OpenerPartsRig {
    OpenerRig() : OpenerPartsRig(settings, log, time, dialogs, panels) {
        settings.pdtPort = 1, settings.gpsPort = 2, settings.rfPort = 3, settings.gsPort = 4;
        settings.iridiumPort = 5;
        for (std::string* s : {&settings.pdtSettings, &settings.gpsSettings, &settings.rfSettings,
                               &settings.gsSettings, &settings.iridiumSettings})
            *s = "9600,n,8,1";
    }
};

// One serial device's row: how to switch it on and run its opener, and what it uses.
struct SerialRow {
    const char* name;
    std::function<void(OpenerRig&, bool)> setActive;
    std::function<void(OpenerRig&)> open;
    std::function<test::ManualTimer&(OpenerRig&)> timer;
    std::function<SerialPort&(OpenerRig&)> port;
    std::function<std::int16_t&(OpenerRig&)> portNumber;
    const char* key;
    const char* device;  // in the warning
    const char* errorPanel;
    const char* openedLine;
    const char* openedPanel;
    const char* closedLine;
};

const std::vector<SerialRow>& serialRows() {
    static const std::vector<SerialRow> rows = {
        {"tryCOM", [](OpenerRig& r, bool on) { r.settings.pdtActive = on; },
         [](OpenerRig& r) { r.openers.tryCOM(); },
         [](OpenerRig& r) -> test::ManualTimer& { return r.timer1; },
         [](OpenerRig& r) -> SerialPort& { return r.com1; },
         [](OpenerRig& r) -> std::int16_t& { return r.settings.pdtPort; }, "sat", "MSat", "MSat Error! ",
         "<COM> MSat port ", "MSat on COM ", "<COM> MSat port closed"},
        {"tryCOM2", [](OpenerRig& r, bool on) { r.settings.gpsActive = on; },
         [](OpenerRig& r) { r.openers.tryCOM2(); },
         [](OpenerRig& r) -> test::ManualTimer& { return r.timer5; },
         [](OpenerRig& r) -> SerialPort& { return r.com2; },
         [](OpenerRig& r) -> std::int16_t& { return r.settings.gpsPort; }, "gps", "External GPS",
         "Ext GPS Error! ", "<COM> External GPS port ", "GPS on COM ", "<COM> External GPS port closed"},
        {"tryCOM3", [](OpenerRig& r, bool on) { r.settings.rfActive = on; },
         [](OpenerRig& r) { r.openers.tryCOM3(); },
         [](OpenerRig& r) -> test::ManualTimer& { return r.timer8; },
         [](OpenerRig& r) -> SerialPort& { return r.com3; },
         [](OpenerRig& r) -> std::int16_t& { return r.settings.rfPort; }, "rf", "RF", "RF Error! ",
         "<COM> RF port ", "RF on COM ", "<COM> RF port closed"},
        {"tryCOM4", [](OpenerRig& r, bool on) { r.settings.gsActive = on; },
         [](OpenerRig& r) { r.openers.tryCOM4(); },
         [](OpenerRig& r) -> test::ManualTimer& { return r.timer11; },
         [](OpenerRig& r) -> SerialPort& { return r.com4; },
         [](OpenerRig& r) -> std::int16_t& { return r.settings.gsPort; }, "gs", "Globalstar",
         "Globalstar Error! ", "<COM> Globalstar port ", "Globalstar on COM ",
         "<COM> Globalstar port closed"},
        {"tryCOM5", [](OpenerRig& r, bool on) { r.settings.iridiumActive = on; },
         [](OpenerRig& r) { r.openers.tryCOM5(); },
         [](OpenerRig& r) -> test::ManualTimer& { return r.timer10; },
         [](OpenerRig& r) -> SerialPort& { return r.com5; },
         [](OpenerRig& r) -> std::int16_t& { return r.settings.iridiumPort; }, "iridium", "Iridium",
         "Iridium Error! ", "<COM> Iridium port ", "Iridium on COM ", "<COM> Iridium port closed"},
    };
    return rows;
}

// The box and the panel name the COM number; the event-log line also names the device and the system's
// reason, so that an administrator can put [PORTS] right.
TEST(SerialOpeners, AMissingPortGivesWarningBoxAndErrorPanelInThatOrder) {
    for (const SerialRow& row : serialRows()) {
        OpenerRig r;
        r.settings.gpsActive = true;  // keeps tryCOM from touching the fix ages (tested below)
        row.setActive(r, true);
        row.portNumber(r) = 7;
        row.timer(r).active = true;
        row.open(r);
        const std::string text = std::string("Could not open ") + row.device + " COM port 7";
        EXPECT_EQ(r.events,
                  (Events{std::string("hide ") + row.key,
                          "log <WARNING> " + text + " (/nonexistent/tty: No such file or directory)",
                          "box " + text, std::string("show ") + row.key + " " + row.errorPanel}))
            << row.name;
        EXPECT_EQ(r.dialogs.beeps, 0) << row.name;
        EXPECT_FALSE(row.timer(r).active) << row.name;
        EXPECT_FALSE(row.port(r).CommIsOpen()) << row.name;
    }
}

TEST(SerialOpeners, AnOpenPortStartsItsReceiverAndShowsItsPanel) {
    for (const SerialRow& row : serialRows()) {
        OpenerRig r;
        Pty pty;
        row.portNumber(r) = 12;
        r.attach(12, pty);
        row.setActive(r, true);
        r.gsTxBuffer = {0x41, 0x54};
        r.positioning.currentFix.valid = true;
        row.open(r);
        ASSERT_TRUE(row.port(r).CommIsOpen()) << row.name;
        EXPECT_TRUE(row.timer(r).active) << row.name;
        EXPECT_EQ(r.events.back(), std::string("show ") + row.key + " " + row.openedPanel + "12 ")
            << row.name;
        EXPECT_EQ(r.events[r.events.size() - 2], std::string("log ") + row.openedLine + "12 open")
            << row.name;
        EXPECT_EQ(r.panels.shown.at(row.key), std::string(row.openedPanel) + "12 ") << row.name;
    }
}

TEST(SerialOpeners, APortThatAnotherProgramHoldsIsNamedWithItsReason) {
    OpenerRig r;
    Pty pty;
    r.attach(5, pty);
    r.settings.rfActive = true;
    r.settings.rfPort = 5;
    const int held = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    r.openers.tryCOM3();
    ::close(held);
    EXPECT_EQ(r.events, (Events{"hide rf",
                                "log <WARNING> Could not open RF COM port 5 (" + pty.slavePath +
                                    ": Device or resource busy)",
                                "box Could not open RF COM port 5", "show rf RF Error! "}));
}

TEST(SerialOpeners, EachDevicesOwnStepsOnSuccess) {
    OpenerRig r;
    Pty sat, gps, rfPty, gsPty;
    r.attach(1, sat), r.attach(2, gps), r.attach(3, rfPty), r.attach(4, gsPty);
    r.settings.pdtActive = r.settings.gpsActive = r.settings.rfActive = r.settings.gsActive = true;
    r.sat.state = 23, r.rf.state = 5, r.gs.state = 21;
    r.openers.tryCOM();
    EXPECT_EQ(r.sat.state, 0);  // the terminal's machine takes it on from 0
    r.openers.tryCOM3();
    EXPECT_EQ(r.rf.state, 23);  // the radio is ready at once
    EXPECT_EQ(r.rf.available, 1);
    r.gsTxBuffer = {0x41, 0x54, 0x0D};
    r.openers.tryCOM4();
    EXPECT_EQ(r.gs.state, 0);
    EXPECT_TRUE(r.gsTxBuffer.empty());  // bytes from before the re-open never reach the modem
    // The GPS receiver gets its set-up sentences and the fix is invalidated, after the timer started.
    r.positioning.currentFix.valid = true;
    r.openers.tryCOM2();
    EXPECT_TRUE(r.timer5.active);
    EXPECT_FALSE(r.positioning.currentFix.valid);
    std::string setup = gps.read(23);
    EXPECT_EQ(setup.substr(0, 23), "$PRWIILOG,???,V,,,*54\r\n");
}

TEST(SerialOpeners, SwitchedOffClosesStopsResetsAndHidesWithOneLogLine) {
    OpenerRig r;
    Pty pty;
    r.attach(3, pty);
    r.settings.rfActive = true;
    r.openers.tryCOM3();
    ASSERT_TRUE(r.com3.CommIsOpen());
    r.rf.linkOk = 2, r.rf.retries = 4, r.rf.okSeen = 1, r.rf.awaiting = true, r.rf.changed = false;
    r.rf.probeDelay = 60;
    r.events.clear();
    r.settings.rfActive = false;
    r.openers.tryCOM3();
    EXPECT_EQ(r.events, (Events{"log <COM> RF port closed", "hide rf"}));
    EXPECT_FALSE(r.com3.CommIsOpen());
    EXPECT_FALSE(r.timer8.active);
    EXPECT_EQ(r.rf.state, 0);
    EXPECT_EQ(r.rf.available, 1);
    EXPECT_EQ(r.rf.linkOk, 1);
    EXPECT_EQ(r.rf.retries, 0);
    EXPECT_EQ(r.rf.okSeen, 0);
    EXPECT_FALSE(r.rf.awaiting);
    EXPECT_TRUE(r.rf.changed);
    EXPECT_FLOAT_EQ(r.rf.probeDelay, 60);  // only the seven generic fields are reset
}

TEST(SerialOpeners, AnOpenPortIsClosedAndOpenedAgainEvenUnchanged) {
    OpenerRig r;
    Pty pty;
    r.attach(5, pty);
    r.settings.iridiumActive = true;
    r.openers.tryCOM5();
    r.iridium.state = 23;
    r.events.clear();
    r.openers.tryCOM5();
    EXPECT_EQ(r.events, (Events{"log <COM> Iridium port closed", "hide iridium",
                                "log <COM> Iridium port 5 open", "show iridium Iridium on COM 5 "}));
    EXPECT_TRUE(r.com5.CommIsOpen());
    EXPECT_EQ(r.iridium.state, 0);
}

TEST(SerialOpeners, TheSatelliteOpenerMarksTheFixStaleOnlyWithoutAGpsInput) {
    struct Case {
        bool gps, udpGps;
        std::int32_t age;
    };
    for (const Case& c : {Case{false, false, 255}, Case{true, false, 3}, Case{false, true, 3}}) {
        OpenerRig r;
        r.settings.pdtActive = false;  // whether or not the terminal is configured
        r.settings.gpsActive = c.gps, r.settings.gpsUDPActive = c.udpGps;
        r.positioning.rmcAge = r.positioning.ggaAge = 3;
        r.openers.tryCOM();
        EXPECT_EQ(r.positioning.rmcAge, c.age) << c.gps << c.udpGps;
        EXPECT_EQ(r.positioning.ggaAge, c.age) << c.gps << c.udpGps;
        EXPECT_EQ(r.events, Events{"hide sat"});
    }
}

// ---- sockets -----------------------------------------------------------------------------------------

quint16 freePort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}

TEST(SocketOpeners, TheInternetSocketBindsAndIsReady) {
    OpenerRig r;
    r.settings.cdpdActive = true;
    r.settings.cdpdReceivePort = freePort();
    const std::string port = std::to_string(r.settings.cdpdReceivePort);
    r.openers.tryUDP();
    EXPECT_EQ(r.winsock3.state(), 1);
    EXPECT_EQ(r.internet.state, 23);
    EXPECT_EQ(r.internet.available, 1);
    EXPECT_EQ(r.events,
              (Events{"hide IP", "log <INTERNET> Listening on UDP port " + port, "show IP Internet On "}));

    // Switched off: closed, reset, hidden, nothing logged.
    r.events.clear();
    r.settings.cdpdActive = false;
    r.openers.tryUDP();
    EXPECT_EQ(r.winsock3.state(), 0);
    EXPECT_EQ(r.internet.state, 0);
    EXPECT_EQ(r.events, Events{"hide IP"});
}

TEST(SocketOpeners, APortHeldByAnotherSocketGivesPanelWarningAndBox) {
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    const std::string port = std::to_string(holder.localPort());
    {
        OpenerRig r;
        r.settings.cdpdActive = true;
        r.settings.cdpdReceivePort = holder.localPort();
        r.openers.tryUDP();
        const std::string text = "Internet Port " + port + " in use by another application!";
        EXPECT_EQ(r.events,
                  (Events{"hide IP", "show IP Internet Error! ", "log <WARNING> " + text, "box " + text}));
        EXPECT_EQ(r.dialogs.beeps, 0);
        EXPECT_EQ(r.internet.state, 0);
        EXPECT_EQ(r.winsock3.state(), 0);
    }
    {
        OpenerRig r;
        r.settings.gpsUDPActive = true;
        r.settings.gpsUDPPort = holder.localPort();
        r.openers.tryUDPGPS();
        const std::string text = "GPS UDP Port " + port + " in use by another application!";
        EXPECT_EQ(r.events,
                  (Events{"hide gps", "show gps UDP GPS Error! ", "log <WARNING> " + text, "box " + text}));
    }
}

TEST(SocketOpeners, APortOutsideTheRangeIsAFailureNotATruncation) {
    OpenerRig r;
    r.settings.cdpdActive = true;
    r.settings.cdpdReceivePort = 65536 + 4004;  // 4004 once cut to 16 bits
    r.openers.tryUDP();
    EXPECT_EQ(r.winsock3.state(), 0);
    EXPECT_EQ(r.events, (Events{"hide IP", "show IP Internet Error! ",
                                "log <WARNING> Internet Error! Invalid port 69540",
                                "box Internet Error! Invalid port 69540"}));
}

TEST(SocketOpeners, TheGpsSocketAndTheSerialGpsShareOnePanel) {
    OpenerRig r;
    Pty gps;
    r.attach(2, gps);
    r.settings.gpsActive = true;
    r.openers.tryCOM2();
    EXPECT_EQ(r.panels.shown.at("gps"), "GPS on COM 2 ");
    r.openers.tryUDPGPS();  // UDP GPS off: hides the serial GPS's panel all the same
    EXPECT_EQ(r.panels.shown.count("gps"), 0u);

    r.settings.gpsActive = false;
    r.settings.gpsUDPActive = true;
    r.settings.gpsUDPPort = freePort();
    r.positioning.currentFix.valid = true;
    r.positioning.currentFix.changed = false;
    r.events.clear();
    r.openers.tryUDPGPS();
    EXPECT_TRUE(r.gpsUdp.bound());
    EXPECT_FALSE(r.positioning.currentFix.valid);  // resetGPS(false)
    EXPECT_TRUE(r.positioning.currentFix.changed);
    EXPECT_EQ(r.events,
              (Events{"hide gps", "log <GPS> Listening on UDP port " + std::to_string(r.settings.gpsUDPPort),
                      "show gps UDP GPS "}));
}

}  // namespace
}  // namespace tarvik
