// The real program talking to the dispatch-server simulator over loopback UDP: the unit's datagrams in
// the configured form, what it makes of the server's datagrams, and (once the transmit scheduler and the
// inbound parser are in) the Device Reset and the start-up report delivered, a silent server detected and
// probed with back-off, recovery, and reports kept across a SIGKILL.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTime>

#include "e2e/simpair.h"
#include "support/udpflood.h"

namespace tarvik {
namespace {

using Pair = test::SimPair;

class InternetE2E : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Packetize, InternetE2E, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// The first datagram the unit sends (the Device Reset, or before the scheduler exists the keep-alive that
// the first tick finds due) reaches the server with the unit's ID, framed exactly when Packetize is on; the
// server's own framed answers decode without a complaint.
TEST_P(InternetE2E, TheUnitsDatagramsReachTheServerInTheConfiguredForm) {
    Pair p(GetParam());
    ASSERT_GT(p.serverPort, 0);
    p.start(60);
    ASSERT_TRUE(p.tarvik.waitForLog(QString("<INTERNET> Listening on UDP port %1").arg(p.unitPort)))
        << p.tarvik.stderrText().toStdString();
    // Just after midnight the stamp clock has not yet passed [IP] Check since its zero.
    const bool nearMidnight = QTime::currentTime().msecsSinceStartOfDay() < 90000;
    QJsonObject envelope = p.waitSim("envelope", nearMidnight ? 90000 : 20000);
    ASSERT_FALSE(envelope.isEmpty()) << p.tarvik.stderrText().toStdString();
    EXPECT_EQ(envelope["device"].toString(), "1.200.7");
    EXPECT_EQ(envelope["framed"].toBool(), GetParam());
    QJsonObject in = p.records("datagram-in").at(0);
    EXPECT_EQ(in["from"].toString(), QString("127.0.0.1:%1").arg(p.unitPort));  // from the bound socket
    // The server answered (a filler or an acknowledgement): the unit took its frame without a complaint.
    ASSERT_FALSE(p.waitSim("datagram-out", 5000).isEmpty());
    p.pumpUnit(300);
    EXPECT_EQ(p.logCount("<RX> Internet"), 0) << p.tarvik.stderrText().toStdString();
    EXPECT_EQ(p.violations(), "");
}

// What the unit makes of datagrams from the server, from another server address and with another ID.
TEST(InternetE2EReceive, BadFramesAreReportedWithTheSenderAndStrangersIgnored) {
    Pair p(true);
    ASSERT_GT(p.serverPort, 0);
    p.start(60);
    ASSERT_TRUE(p.tarvik.waitForLog("<BUFFER> Startup Event")) << p.tarvik.stderrText().toStdString();
    // The unit's first exchange with its server (the Device Reset and the start-up report, or before the
    // scheduler exists the first keep-alive) is over before the test's datagrams go out.
    const bool nearMidnight = QTime::currentTime().msecsSinceStartOfDay() < 90000;
    ASSERT_FALSE(p.waitSim("envelope", nearMidnight ? 90000 : 20000).isEmpty());
    p.settle(1500, 30000);
    const QStringList unitArgs{"--unit", QString("127.0.0.1:%1").arg(p.unitPort)};

    // A stranger on 127.0.0.3 sends a frame with a broken checksum: dropped without a word.
    test::DispatchSimProcess stranger(QStringList{"--listen", "127.0.0.3:0", "--device", "1.200.7"} +
                                      unitArgs);
    ASSERT_GT(stranger.waitReady(), 0);
    stranger.command("datagram c0 01c807 ff 0000 c0");
    ASSERT_FALSE(stranger.waitFor("datagram-out").isEmpty());
    // The same bytes from the server's address are reported.
    p.sim->command("datagram c0 01c807 ff 0000 c0");
    ASSERT_TRUE(p.tarvik.waitForLog("<RX> Internet [127.0.0.1] Bad Checksum", 5000));
    // Another unit's frame from the server's address (a second server process there, framing on its own).
    test::DispatchSimProcess other(QStringList{"--listen", "127.0.0.1:0", "--device", "1.2.3"} + unitArgs);
    ASSERT_GT(other.waitReady(), 0);
    other.command("frameset ff");
    ASSERT_TRUE(p.tarvik.waitForLog("<RX> Internet [127.0.0.1] Incorrect ID (1.2.3)", 5000));
    // A frame split over two datagrams is decoded as one: with its CRC wrong on purpose it is reported
    // once, as a frame of six bytes (either half alone would be too short to be reported).
    p.sim->command("datagram c0 01 c8");
    p.sim->command("datagram 07 ff 00 00 c0");
    QElapsedTimer wait;
    wait.start();
    while (p.logCount("<RX> Internet [127.0.0.1] Bad Checksum") < 2 && wait.elapsed() < 5000) {
    }
    p.pumpUnit(300);
    EXPECT_EQ(p.logCount("<RX> Internet [127.0.0.3]"), 0);
    EXPECT_EQ(p.logCount("<RX> Internet [127.0.0.1] Bad Checksum"), 2);
    EXPECT_EQ(p.logCount("<RX> Internet"), 3);
}

TEST_P(InternetE2E, TheDeviceResetAndTheStartupReportAreDelivered) {
    Pair p(GetParam());
    ASSERT_GT(p.serverPort, 0);
    p.start();
    QJsonObject reset =
        p.waitSim([](const QJsonObject& r) { return r["ev"] == "frame-in" && r["seq"].toInt() == 0; }, 20000);
    ASSERT_FALSE(reset.isEmpty()) << p.tarvik.stderrText().toStdString();
    EXPECT_EQ(reset["header"].toString(), "72");
    EXPECT_FALSE(
        p.waitSim([](const QJsonObject& r) { return r["ev"] == "message" && r["type"].toInt() == 0; }, 5000)
            .isEmpty());
    EXPECT_TRUE(p.tarvik.waitForLog("<SENT> Device Reset OK", 10000));
    EXPECT_FALSE(
        p.waitSim([](const QJsonObject& r) { return r["ev"] == "message" && r["type"].toInt() == 155; },
                  20000)
            .isEmpty());
    EXPECT_TRUE(p.tarvik.waitForLog("<SENT> Data Sent OK", 10000));
    EXPECT_TRUE(p.outboxGone(5000));
    EXPECT_EQ(p.messages(155).size(), 1u);
    EXPECT_EQ(p.violations(), "");
}

// A silent server: after three unanswered frame sets (15 s apart) the bearer fails; the first probe goes
// 60 s after the last data send, the next two 5 to 10 s apart, then a long wait of 30 to 60 s. When the
// server answers that probe, the link recovers and what waited (the Device Reset, the start-up report) is
// delivered.
TEST(InternetE2ESilence, TheBearerFailsIsProbedWithBackOffAndRecovers) {
    Pair p(true);
    ASSERT_GT(p.serverPort, 0);
    p.sim->command("silent on");
    ASSERT_FALSE(p.sim->waitFor("silent").isEmpty());
    p.start();
    auto probe = [](const QJsonObject& r) { return r["ev"] == "ignored" && r["hex"].toString() == "00"; };
    QJsonObject first = p.waitSim(probe, 120000);
    ASSERT_FALSE(first.isEmpty()) << p.tarvik.stderrText().toStdString();
    std::vector<double> dataTimes;
    for (const QJsonObject& r : p.records("ignored"))
        if (r["hex"].toString() != "00" && r["t"].toDouble() < first["t"].toDouble())
            dataTimes.push_back(r["t"].toDouble());
    ASSERT_EQ(dataTimes.size(), 3u);  // the third unanswered frame set was the last
    EXPECT_NEAR(dataTimes[1] - dataTimes[0], 15000, 600);
    EXPECT_NEAR(dataTimes[2] - dataTimes[1], 15000, 600);
    EXPECT_NEAR(first["t"].toDouble() - dataTimes[2], 60000, 800);
    EXPECT_EQ(p.logCount("<TX> Internet - Buffered Data"), 3);

    QJsonObject second = p.waitSim(probe, 15000);
    QJsonObject third = p.waitSim(probe, 15000);
    ASSERT_FALSE(third.isEmpty());
    for (double gap :
         {second["t"].toDouble() - first["t"].toDouble(), third["t"].toDouble() - second["t"].toDouble()}) {
        EXPECT_GE(gap, 4800);
        EXPECT_LE(gap, 10500);
    }
    EXPECT_EQ(p.logCount("<TX> Internet - Network Check"), 3);

    // The server answers again: the next probe comes after the long wait and brings the link back.
    const double silentOffAt = third["t"].toDouble();
    p.sim->command("silent off");
    QJsonObject answered = p.waitSim([](const QJsonObject& r) { return r["ev"] == "probe"; }, 70000);
    ASSERT_FALSE(answered.isEmpty());
    EXPECT_GE(answered["t"].toDouble() - silentOffAt, 29000);
    EXPECT_TRUE(p.tarvik.waitForLog("<SENT> Device Reset OK", 20000));
    EXPECT_FALSE(
        p.waitSim([](const QJsonObject& r) { return r["ev"] == "message" && r["type"].toInt() == 155; },
                  20000)
            .isEmpty());
    EXPECT_TRUE(p.outboxGone(5000));
    EXPECT_EQ(p.violations(), "");
}

// A power cut with the start-up report still pending: after the restart both starts' reports arrive, each
// once, and the outbox is gone.
TEST(InternetE2ERestart, PendingReportsSurviveASigkillAndArriveOnce) {
    Pair p(false);
    ASSERT_GT(p.serverPort, 0);
    p.sim->command("silent on");
    ASSERT_FALSE(p.sim->waitFor("silent").isEmpty());
    p.start();
    ASSERT_TRUE(p.tarvik.waitForLog("<BUFFER> Startup Event")) << p.tarvik.stderrText().toStdString();
    QElapsedTimer t;
    t.start();
    while (QFile(p.tarvik.folder() + "/outbox.dat").size() == 0 && t.elapsed() < 5000)
        p.pumpUnit(20);
    ASSERT_GT(QFile(p.tarvik.folder() + "/outbox.dat").size(), 0);
    ASSERT_FALSE(p.waitSim("ignored", 10000).isEmpty());  // it was trying
    p.tarvik.kill();

    p.sim->command("silent off");
    p.tarvik.start();
    EXPECT_TRUE(p.tarvik.waitForLog("<SENT> Device Reset OK", 20000)) << p.tarvik.stderrText().toStdString();
    QElapsedTimer wait;
    wait.start();
    while (p.messages(155).size() < 2 && wait.elapsed() < 30000)
        p.waitSim("message", 500);
    EXPECT_TRUE(p.outboxGone(10000));
    p.pumpUnit(2000);  // anything sent twice would arrive now
    EXPECT_EQ(p.messages(155).size(), 2u);
    EXPECT_EQ(p.messages(0).size(), 1u);  // only the second start's Device Reset reached the server
    EXPECT_EQ(p.violations(), "");
}

// Other programs flood the GPS UDP port with far more datagrams than the program can read: the window
// thread still takes turns with its timers and the Internet socket, so texts from the server are
// acknowledged within about a second while the flood goes on.
TEST(InternetE2EFlood, ServerTextsAreAcknowledgedWhileOtherProcessesFloodTheGpsPort) {
    Pair p(true);
    ASSERT_GT(p.serverPort, 0);
    const quint16 gpsPort = test::freeUdpPort();
    p.start(840, QString("[GPS]\r\nUDPActive=1\r\nUDPPort=%1\r\n").arg(gpsPort).toLatin1());
    ASSERT_TRUE(p.tarvik.waitForLog("<SENT> Device Reset OK", 20000)) << p.tarvik.stderrText().toStdString();
    p.settle(500, 5000);

    // Each datagram a burst of sixteen sentences, about a kilobyte.
    const QByteArray sentence = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    constexpr int kFloodSeconds = 6;
    test::UdpFlood flood(gpsPort, 4, kFloodSeconds, sentence.repeated(16));
    ASSERT_TRUE(flood.waitUntilSending(10000));
    QElapsedTimer sinceFlood;
    sinceFlood.start();
    // Three texts, one after another, each sent once the flood has had half a second more.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        p.pumpUnit(500);
        p.sim->command(QString("text ping %1").arg(i));
        const QJsonObject out = p.waitSim("frame-out", 5000);
        ASSERT_FALSE(out.isEmpty());
        const QJsonObject delivered = p.waitSim("delivered", 10000);
        ASSERT_FALSE(delivered.isEmpty()) << p.tarvik.stderrText().toStdString();
        EXPECT_LT(delivered["t"].toInt() - out["t"].toInt(), 1500);
        EXPECT_EQ(delivered["transmissions"].toInt(), 1);
    }
    // All of it while the flood went on.
    EXPECT_LT(sinceFlood.elapsed(), (kFloodSeconds - 1) * 1000);
    EXPECT_GT(flood.sent(20000), 100000);
    EXPECT_EQ(p.logCount("<RX> Internet Text Message"), 3);
    EXPECT_EQ(p.violations(), "");
}

}  // namespace
}  // namespace tarvik
