// The real program on the Iridium modem: the short-burst-data modem simulator plays the modem on a
// pseudo-terminal (the unit's COM5) and passes the unit's messages to the dispatch-server simulator over
// loopback UDP, bringing the server's answers back as messages for the unit. Registration (also from
// detached), messages both ways, ring alerts and mailbox checks, a checksum error, and lost indicators.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <functional>

#include "support/dispatchsimprocess.h"
#include "support/tarvikprocess.h"

namespace tarvik {
namespace {

bool isMessage(const QJsonObject& r, int type) {
    return r["ev"] == "message" && r["type"].toInt() == type;
}

// The server, the modem and the unit, with only the Iridium bearer on.
struct IridiumUnit {
    test::DispatchSimProcess server{{"--listen", "127.0.0.1:0", "--device", "1.200.7", "--packetize", "off",
                                     "--unit-max-frameset", "336", "--retransmit-ms", "600000", "--lifetime",
                                     "280"}};
    quint16 serverPort = server.waitReady();
    std::unique_ptr<test::DispatchSimProcess> modem;
    QString pty;
    test::TarvikProcess tarvik;

    explicit IridiumUnit(const QStringList& modemArgs = {}) {
        modem = std::make_unique<test::DispatchSimProcess>(
            QStringLiteral(TARVIK_SBD_SIM_EXE),
            QStringList{"--device", "1.200.7", "--dispatch", QString("127.0.0.1:%1").arg(serverPort),
                        "--session-ms", "200", "--lifetime", "280"} +
                modemArgs);
        pty = modem->waitFor("ready", 10000)["pty"].toString();
        tarvik.writeFile("Tarvik.ini",
                         QStringLiteral("[GENERAL]\r\nDeviceID=1.200.7\r\n[IRIDIUM]\r\nActive=1\r\nPort=5\r\n"
                                        "Settings=19200,n,8,1\r\n[PORTS]\r\nCOM5=%1\r\n")
                             .arg(pty)
                             .toLatin1());
        tarvik.start();
    }

    // Waits for a record of `sim` while the unit's output keeps being read.
    QJsonObject waitFor(test::DispatchSimProcess& sim, const std::function<bool(const QJsonObject&)>& match,
                        int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QJsonObject r = sim.waitFor(match, 100);
            if (!r.isEmpty()) return r;
            tarvik.process().waitForReadyRead(10);
            tarvik.logLines();
            modem->process().waitForReadyRead(0);
        }
        return {};
    }
    // Every record of `sim` so far (what waits on its pipe is read first).
    std::vector<QJsonObject> records(test::DispatchSimProcess& sim, const QString& ev) {
        while (sim.process().waitForReadyRead(20)) {
        }
        return sim.records(ev);
    }
    QJsonObject waitCommand(const QString& cmd, int timeoutMs) {
        return waitFor(
            *modem, [&](const QJsonObject& r) { return r["ev"] == "at" && r["cmd"] == cmd; }, timeoutMs);
    }
    bool waitStatus(const QString& text, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (tarvik.stderrText().contains(text.toUtf8())) return true;
            tarvik.process().waitForReadyRead(100);
            records(server, {});
            records(*modem, {});
        }
        return tarvik.stderrText().contains(text.toUtf8());
    }
    int logCount(const QString& text) {
        tarvik.process().waitForReadyRead(20);
        int n = 0;
        for (const QString& line : tarvik.logLines())
            n += line.contains(text);
        return n;
    }
};

TEST(IridiumE2E, RegistersFromDetachedAndCarriesMessagesBothWays) {
    IridiumUnit u({"--registration", "detached"});
    ASSERT_FALSE(u.pty.isEmpty());
    ASSERT_GT(u.serverPort, 0);
    ASSERT_TRUE(u.tarvik.waitForLog("<COM> Iridium port 5 open")) << u.tarvik.stderrText().toStdString();
    // Initialisation, then registration: the modem is detached, so the unit registers.
    for (const char* cmd :
         {"AT", "ATZ0", "AT&F", "ATE0&D0&K0", "AT+CIER=1,1,1,1", "AT&W0", "AT+SBDREG?", "AT+SBDREG"})
        ASSERT_FALSE(u.waitCommand(cmd, 20000).isEmpty()) << cmd << u.tarvik.stderrText().toStdString();
    ASSERT_TRUE(u.waitStatus("tarvik.status: Iridium: OK (4/5)", 20000))
        << u.tarvik.stderrText().toStdString();

    // The Device Reset and the start-up report go out in an exchange and reach the server.
    ASSERT_FALSE(u.waitFor(
                      u.server, [](const QJsonObject& r) { return isMessage(r, 0); }, 30000)
                     .isEmpty())
        << u.tarvik.stderrText().toStdString();
    ASSERT_FALSE(u.waitFor(
                      u.server, [](const QJsonObject& r) { return isMessage(r, 155); }, 30000)
                     .isEmpty());
    ASSERT_TRUE(u.tarvik.waitForLog("<SENT> Device Reset OK", 20000));
    EXPECT_FALSE(u.records(*u.modem, "mo").empty());
    EXPECT_TRUE(u.records(*u.modem, "mo-written").at(0)["result"].toInt() == 0);

    // A server text: the gateway queues it and rings; the unit checks its mailbox, reads the message and
    // dispatches it.
    u.server.command("text Hello over Iridium");
    ASSERT_FALSE(u.waitFor(
                      *u.modem, [](const QJsonObject& r) { return r["ev"] == "ring"; }, 20000)
                     .isEmpty());
    ASSERT_TRUE(u.tarvik.waitForLog("<RX> Iridium Text Message", 30000))
        << u.tarvik.stderrText().toStdString();
    EXPECT_FALSE(u.records(*u.modem, "mt-read").empty());
    bool cleared = false;
    for (const QJsonObject& r : u.records(*u.modem, "at"))
        cleared = cleared || r["cmd"] == "AT+SBDD0";
    EXPECT_TRUE(cleared);  // the mailbox check clears the outgoing buffer first

    // A wrong checksum on the next message: the unit warns, waits and reads it again.
    u.modem->command("bad-checksum 1");
    u.server.command("text Second try");
    ASSERT_TRUE(u.tarvik.waitForLog("<WARNING> Iridium Checksum Error", 30000));
    QElapsedTimer t;
    t.start();
    while (u.logCount("<RX> Iridium Text Message") < 2 && t.elapsed() < 30000) {
    }
    ASSERT_EQ(u.logCount("<RX> Iridium Text Message"), 2) << u.tarvik.stderrText().toStdString();
    EXPECT_GE(t.elapsed(), 10000);  // the re-read waits 12 s
    int badReads = 0;
    for (const QJsonObject& r : u.records(*u.modem, "mt-read"))
        badReads += r["bad-checksum"].toBool();
    EXPECT_EQ(badReads, 1);
    EXPECT_TRUE(u.records(u.server, "violation").empty());
    u.tarvik.terminate();
    EXPECT_TRUE(u.tarvik.waitForExit(10000));
}

TEST(IridiumE2E, LosingTheIndicatorsRestartsTheModem) {
    IridiumUnit u;
    ASSERT_TRUE(u.waitStatus("tarvik.status: Iridium: OK (4/5)", 30000))
        << u.tarvik.stderrText().toStdString();
    u.modem->waitFor([](const QJsonObject&) { return false; }, 0);  // past every record so far
    u.modem->command("indicators off");
    // Re-enabled every 30 s; the fourth re-enable after three without an event restarts the modem.
    QJsonObject restart = u.waitCommand("AT", 150000);
    ASSERT_FALSE(restart.isEmpty()) << u.tarvik.stderrText().toStdString();
    int reenables = 0;
    for (const QJsonObject& r : u.records(*u.modem, "at"))
        reenables += r["cmd"] == "AT+CIER=1,1,1,1";
    EXPECT_GE(reenables, 5);  // the one of the initialisation and four in Ready
    // With the indicators back it initialises and registers again.
    u.modem->command("indicators on");
    EXPECT_FALSE(u.waitCommand("AT+SBDREG?", 30000).isEmpty());
    u.tarvik.terminate();
    EXPECT_TRUE(u.tarvik.waitForExit(10000));
}

}  // namespace
}  // namespace tarvik
