// The real program on the satellite data terminal: tests/sim's tarvik-sat-sim plays the terminal (with the
// dispatch server behind it) on a pseudo-terminal whose slave is the unit's COM1. The initialisation to the
// ready state, the Device Reset sent as short messages and acknowledged through a message from the server
// application, a server text delivered to the driver, and a GPS sentence from the terminal's own receiver
// becoming the fix.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <cstdio>

#include "support/dispatchsimprocess.h"
#include "support/tarvikprocess.h"

namespace tarvik {
namespace {

// An NMEA sentence with its checksum.
QString nmea(const QString& body) {
    unsigned sum = 0;
    for (QChar c : body)
        sum ^= static_cast<unsigned>(c.toLatin1());
    char cs[4];
    std::snprintf(cs, sizeof cs, "%02X", sum);
    return "$" + body + "*" + cs;
}

struct SatUnit {
    test::DispatchSimProcess terminal{QStringLiteral(TARVIK_SAT_SIM_EXE), {"--lifetime", "280"}};
    test::TarvikProcess tarvik;
    QString pty;

    SatUnit() {
        pty = terminal.waitFor("ready", 10000)["pty"].toString();
        tarvik.writeFile("Tarvik.ini",
                         QStringLiteral("[GENERAL]\r\nDeviceID=1.200.7\r\n[PDT]\r\nActive=1\r\nPort=1\r\n"
                                        "Settings=9600,n,8,1\r\n[PORTS]\r\nCOM1=%1\r\n")
                             .arg(pty)
                             .toLatin1());
        tarvik.start();
    }
    QJsonObject waitSim(const std::function<bool(const QJsonObject&)>& match, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QJsonObject r = terminal.waitFor(match, 200);
            if (!r.isEmpty()) return r;
            tarvik.logLines();
        }
        return {};
    }
    // Every record the simulator has written so far, with the ones still in the pipe.
    std::vector<QJsonObject> records(const QString& ev) {
        while (terminal.process().waitForReadyRead(50)) {
        }
        return terminal.records(ev);
    }
    bool waitStatus(const QString& row, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (tarvik.stderrText().contains("tarvik.status: " + row.toLatin1())) return true;
            tarvik.process().waitForReadyRead(100);
        }
        return false;
    }
};

TEST(SatE2E, SetUpThenMessagesBothWaysAsShortMessagesAndTheTerminalsGps) {
    SatUnit u;
    ASSERT_FALSE(u.pty.isEmpty());
    ASSERT_TRUE(u.tarvik.waitForLog("<COM> MSat port 1", 10000)) << u.tarvik.stderrText().toStdString();

    // The set-up dialogue, then the status poll whose report makes the terminal the active bearer.
    ASSERT_TRUE(u.tarvik.waitForLog("PDT OK", 40000)) << u.tarvik.stderrText().toStdString();
    QStringList commands;
    for (const QJsonObject& r : u.records("at"))
        commands << r["cmd"].toString();
    for (const char* c : {"ATZ", "AT&Z17=17", "AT+CMGF=0", "AT&F4", "AT+CNMI=1,2,2", "ATE0", "AT&W0"})
        EXPECT_TRUE(commands.contains(c)) << c;
    QStringList internal;
    for (const QJsonObject& r : u.records("internal"))
        internal << QString::number(r["app"].toInt()) + " " + r["text"].toString();
    EXPECT_EQ(internal.mid(0, 5),
              (QStringList{"3000 S,RMC/GGA", "3000 P,1,3000", "3000 SAVE", "3600 P,-1,3600", "3600 SAVE"}));
    ASSERT_TRUE(u.waitStatus("Active Modem: Sat", 15000)) << u.tarvik.stderrText().toStdString();

    // The Device Reset goes out as a short message to the server application and is acknowledged by a
    // message from it; then the start-up report.
    auto isMessage = [](int type) {
        return [type](const QJsonObject& r) { return r["ev"] == "message" && r["type"].toInt() == type; };
    };
    ASSERT_FALSE(u.waitSim(isMessage(0), 20000).isEmpty()) << u.tarvik.stderrText().toStdString();
    ASSERT_TRUE(u.tarvik.waitForLog("<SENT> Device Reset OK", 20000)) << u.tarvik.stderrText().toStdString();
    ASSERT_FALSE(u.waitSim(isMessage(155), 30000).isEmpty());
    ASSERT_TRUE(u.tarvik.waitForLog("<SENT> Data Sent OK", 30000));
    EXPECT_FALSE(u.records("chunk-in").empty());

    // A server text reaches the driver; its acknowledgement reaches the server.
    u.terminal.command("text Over the satellite");
    ASSERT_TRUE(u.tarvik.waitForLog("<RX> Sat Text Message", 20000)) << u.tarvik.stderrText().toStdString();
    ASSERT_FALSE(u.waitSim([](const QJsonObject& r) { return r["ev"] == "delivered"; }, 20000).isEmpty());

    // The terminal's GPS: a fix from its $GPRMC and $GPGGA.
    u.terminal.command("gps " + nmea("GPRMC,120000,A,6012.0000,N,02456.0000,E,10.0,90.0,171226,,"));
    u.terminal.command("gps " + nmea("GPGGA,120000,6012.0000,N,02456.0000,E,1,08,0.9,25.0,M,0.0,M,,"));
    EXPECT_TRUE(u.waitStatus("GPS: OK (8 satellites)", 10000)) << u.tarvik.stderrText().toStdString();

    for (const QJsonObject& v : u.records("violation"))
        ADD_FAILURE() << v["what"].toString().toStdString();
    u.tarvik.terminate();
    EXPECT_TRUE(u.tarvik.waitForExit(10000));
}

}  // namespace
}  // namespace tarvik
