// The real program on the Globalstar modem: tarvik-globalstar-sim plays the modem and the network behind it
// on a pseudo-terminal (the unit's COM4), with its modem lines in a file that the unit's serial port reads
// (TARVIK_TEST_MODEM_LINES), and relays the unit's UDP datagrams inside PPP to tarvik-dispatch-sim. The unit
// resets and polls the modem, dials for its start-up messages, negotiates PPP, delivers them, keeps the call
// alive while the server talks and hangs up when the reasons are gone; the network's dial request and a
// network-started PPP bring the call back.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>

#include "support/dispatchsimprocess.h"
#include "support/tarvikprocess.h"

namespace tarvik {
namespace {

struct GlobalstarUnit {
    QTemporaryDir lines;
    test::DispatchSimProcess server{
        {"--listen", "127.0.0.1:0", "--device", "1.200.7", "--packetize", "off", "--lifetime", "280"}};
    std::unique_ptr<test::DispatchSimProcess> modem;
    test::TarvikProcess tarvik;
    QString pty;

    GlobalstarUnit() {
        const quint16 port = server.waitReady();
        if (port == 0) return;
        modem = std::make_unique<test::DispatchSimProcess>(
            test::DispatchSimProcess::globalstarSimPath(),
            QStringList{"--server", QStringLiteral("127.0.0.1:%1").arg(port), "--lines",
                        lines.filePath("serComm4"), "--echo-ms", "2000", "--lifetime", "280"});
        pty = modem->waitFor("ready", 10000)["pty"].toString();
        tarvik.writeFile("Tarvik.ini",
                         QStringLiteral("[GENERAL]\r\nDeviceID=1.200.7\r\n"
                                        "[GS]\r\nActive=1\r\nPort=4\r\nSettings=9600,n,8,1\r\n"
                                        "ReceivePort=4004\r\nTransmitPort=4004\r\nPPPTimeout=5\r\n"
                                        "[IP]\r\nGSAddress1=192\r\nGSAddress2=0\r\nGSAddress3=2\r\n"
                                        "GSAddress4=10\r\n"
                                        "[PORTS]\r\nCOM4=%1\r\n")
                             .arg(pty)
                             .toLatin1());
        tarvik.start({"TARVIK_TEST_MODEM_LINES=" + lines.path()});
    }

    // Waits for a record of either simulator, reading the unit's output meanwhile.
    QJsonObject wait(test::DispatchSimProcess& sim, const std::function<bool(const QJsonObject&)>& match,
                     int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QJsonObject r = sim.waitFor(match, 200);
            if (!r.isEmpty()) return r;
            tarvik.logLines();
        }
        return {};
    }
    QJsonObject wait(test::DispatchSimProcess& sim, const QString& ev, int timeoutMs) {
        return wait(
            sim, [&](const QJsonObject& r) { return r["ev"] == ev; }, timeoutMs);
    }
    // Whether the simulator has written a record `ev`, passed over or not, within the time.
    bool seen(test::DispatchSimProcess& sim, const QString& ev, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (sim.records(ev).empty() && t.elapsed() < timeoutMs) {
            sim.process().waitForReadyRead(100);
            tarvik.logLines();
        }
        return !sim.records(ev).empty();
    }
    int logCount(const QString& text) {
        tarvik.process().waitForReadyRead(20);
        int n = 0;
        for (const QString& line : tarvik.logLines())
            n += line.contains(text);
        return n;
    }
    bool waitLogCount(const QString& text, int n, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (logCount(text) >= n) return true;
            modem->records();
            server.records();
        }
        return logCount(text) >= n;
    }
    // Reads what a simulator has written so far.
    static void drain(test::DispatchSimProcess& sim) {
        while (sim.process().waitForReadyRead(20)) {
        }
    }
    std::vector<QJsonObject> commands(const QString& command) {
        drain(*modem);
        std::vector<QJsonObject> out;
        for (const QJsonObject& r : modem->records("at"))
            if (r["command"] == command) out.push_back(r);
        return out;
    }
};

bool isMessage(const QJsonObject& r, int type) {
    return r["ev"] == "message" && r["type"].toInt() == type;
}

TEST(GlobalstarE2E, CallsForItsMessagesKeepsTheCallAliveAndHangsUp) {
    GlobalstarUnit u;
    ASSERT_FALSE(u.pty.isEmpty());
    ASSERT_TRUE(u.tarvik.waitForLog("<COM> Globalstar port 4 open")) << u.tarvik.stderrText().toStdString();
    // The server greets the unit once it hears from it: a call for the server.
    u.server.command("text Hello over Globalstar");
    // The modem is reset and polled, and the start-up messages make the unit dial.
    ASSERT_FALSE(u.wait(
                      *u.modem,
                      [](const QJsonObject& r) { return r["ev"] == "at" && r["command"] == "ATD#777"; },
                      60000)
                     .isEmpty())
        << u.tarvik.stderrText().toStdString();
    for (const char* c : {"ATH", "ATZ", "AT$QCSMSA=1", "AT$QCSTATUS"})
        EXPECT_FALSE(u.commands(c).empty()) << c;
    // PPP: the peer's ACCM request and the IPCP Nak giving the unit its address.
    const QJsonObject up = u.wait(*u.modem, "link-up", 30000);
    ASSERT_FALSE(up.isEmpty()) << u.tarvik.stderrText().toStdString();
    ASSERT_TRUE(u.tarvik.waitForLog("<COM> Globalstar modem online (IP=10.64.0.23)", 10000));
    bool naked = false;
    for (const QJsonObject& r : u.modem->records("ipcp-out"))
        naked |= r["code"] == "Configure-Nak";
    EXPECT_TRUE(naked);
    // The Device Reset and the start-up report reach the server in UDP inside PPP, and are acknowledged.
    ASSERT_FALSE(u.wait(
                      u.server, [](const QJsonObject& r) { return isMessage(r, 0); }, 20000)
                     .isEmpty());
    ASSERT_FALSE(u.wait(
                      u.server, [](const QJsonObject& r) { return isMessage(r, 155); }, 20000)
                     .isEmpty());
    ASSERT_TRUE(u.tarvik.waitForLog("<SENT> Device Reset OK", 10000));
    u.drain(*u.modem);
    ASSERT_FALSE(u.modem->records("udp-in").empty());
    for (const QJsonObject& r : u.modem->records("udp-in")) {
        EXPECT_EQ(r["src"].toString(), "10.64.0.23");
        EXPECT_EQ(r["dst"].toString(), "192.0.2.10");
        EXPECT_EQ(r["dport"].toInt(), 4004);
    }
    // The server's text arrives through the call; the call then stays up, sending a keep-alive byte a
    // second, until the server has been silent for 5 s.
    ASSERT_TRUE(u.seen(u.server, "delivered", 20000));
    ASSERT_FALSE(u.wait(*u.modem, "hangup", 30000).isEmpty()) << u.tarvik.stderrText().toStdString();
    u.drain(u.server);
    u.drain(*u.modem);
    EXPECT_GE(u.server.records("probe").size(), 3u) << "keep-alives while the call waited";
    EXPECT_LE(u.server.records("probe").size(), 8u);
    // The unit ended the call with LCP's Terminate-Request, answered its echo requests, rejected the
    // unknown protocol.
    bool terminated = false;
    for (const QJsonObject& r : u.modem->records("lcp-in"))
        terminated |= r["code"] == "Terminate-Request";
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(u.modem->records("echo-reply").empty());
    EXPECT_FALSE(u.modem->records("protocol-reject").empty());
    ASSERT_TRUE(u.tarvik.waitForLog("<COM> Globalstar modem offline", 10000));
    EXPECT_TRUE(u.modem->records("violation").empty());
    EXPECT_TRUE(u.server.records("violation").empty());

    // Back to polling, without a reason to call: no new dial.
    ASSERT_FALSE(u.wait(
                      *u.modem,
                      [](const QJsonObject& r) { return r["ev"] == "at" && r["command"] == "AT$QCSTATUS"; },
                      20000)
                     .isEmpty());
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 6000)
        u.modem->waitFor("never", 200);
    EXPECT_EQ(u.commands("ATD#777").size(), 1u);

    // The network asks for a call by short message; the unit dials and comes on line again.
    u.modem->command("sms");
    ASSERT_TRUE(u.waitLogCount("<COM> Globalstar modem online (IP=10.64.0.23)", 2, 60000))
        << u.tarvik.stderrText().toStdString();
    EXPECT_EQ(u.commands("ATD#777").size(), 2u);
    ASSERT_TRUE(u.waitLogCount("<COM> Globalstar modem offline", 2, 30000));

    // The network starts PPP on the idle modem: no dial, the unit takes the call up.
    ASSERT_FALSE(u.wait(
                      *u.modem,
                      [](const QJsonObject& r) { return r["ev"] == "at" && r["command"] == "AT$QCSTATUS"; },
                      30000)
                     .isEmpty());
    u.modem->command("network-ppp");
    ASSERT_TRUE(u.waitLogCount("<COM> Globalstar modem online (IP=10.64.0.23)", 3, 60000))
        << u.tarvik.stderrText().toStdString();
    EXPECT_EQ(u.commands("ATD#777").size(), 2u);
    u.tarvik.terminate();
    EXPECT_TRUE(u.tarvik.waitForExit(20000));
}

}  // namespace
}  // namespace tarvik
