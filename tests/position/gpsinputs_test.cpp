// The two GPS inputs: the serial reader on a port held in memory (the line rules and a vanishing port),
// and the UDP input over real datagrams on the loopback interface.
#include <gtest/gtest.h>

#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <string>

#include "platform/posixudpsocket.h"
#include "gps_rig.h"
#include "position/gpsinputs.h"
#include "support/udpflood.h"

namespace tarvik::test {
namespace {

const std::string kRmc = nmea("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
const std::string kGga = nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,100.6,M,-30.2,M,,");
const char* const kPortError =
    "<ERROR> GPS COM port error. Port may have been removed or driver update required";

struct SerialRig : GpsRig {
    ManualTimer timer5;
    GpsSerialReader reader{port, timer5, settings, log, gps};

    SerialRig() {
        settings.gpsActive = true;
        gps.resetGPS(true);
        port.writes.clear();
        reader.start();
    }
    // The device sends these bytes; then Timer5 ticks.
    void receive(const std::string& bytes) {
        port.queued += bytes;
        timer5.fire();
    }
    bool rmcTaken() const { return gps.rmcAge == 0; }
    bool ggaTaken() const { return gps.ggaAge == 0; }
};

TEST(GpsSerialReader, ASentenceSplitAcrossReadsIsParsedWhenComplete) {
    SerialRig r;
    EXPECT_EQ(r.timer5.interval(), 200);
    r.receive(kRmc.substr(0, 30));
    r.receive(kRmc.substr(30));
    EXPECT_FALSE(r.rmcTaken());
    EXPECT_EQ(r.reader.pending(), kRmc);
    r.receive("\r\n");
    EXPECT_TRUE(r.rmcTaken());
    EXPECT_TRUE(r.gps.currentFix.valid);
    EXPECT_EQ(r.reader.pending(), "\n");  // the line feed waits at the front of the next line
    r.receive(kGga + "\r\n");
    EXPECT_TRUE(r.ggaTaken());
    EXPECT_TRUE(r.log.lines.empty());
}

TEST(GpsSerialReader, NoiseBeforeTheDollarAndLinesWithoutOneAreDropped) {
    SerialRig r;
    // One read: noise then a sentence, a line without "$", then a second sentence.
    r.receive(std::string("\x01\xFFgarbage ") + kRmc + "\r\nno sentence here\r\n" + kGga + "\r\n");
    EXPECT_TRUE(r.rmcTaken());
    EXPECT_TRUE(r.ggaTaken());
    EXPECT_EQ(r.gps.currentFix.altitude, 71);
    EXPECT_TRUE(r.log.lines.empty());
}

TEST(GpsSerialReader, ABufferPastAThousandCharactersWithoutALineEndIsEmptied) {
    SerialRig r;
    r.receive(std::string(999, 'x'));
    r.receive("$");
    EXPECT_EQ(r.reader.pending().size(), 1000u);  // exactly 1000 stays
    r.receive("y");
    EXPECT_EQ(r.reader.pending(), "");  // 1001 goes

    // What comes after is read normally, and a sentence ahead of a long run is not lost.
    r.receive(kGga + "\r\n" + std::string(1001, 'z'));
    EXPECT_TRUE(r.ggaTaken());
    EXPECT_EQ(r.reader.pending(), "");
    r.receive(kRmc + "\r");
    EXPECT_TRUE(r.rmcTaken());
}

TEST(GpsSerialReader, WithTheSerialGpsOffLinesAreConsumedButNotParsed) {
    SerialRig r;
    r.settings.gpsActive = false;
    r.receive(kRmc + "\r\n" + kGga + "\r\n");
    EXPECT_FALSE(r.rmcTaken());
    EXPECT_FALSE(r.ggaTaken());
    EXPECT_EQ(r.reader.pending(), "\n");
}

TEST(GpsSerialReader, DebugLogsEveryRawRead) {
    SerialRig r;
    r.settings.gpsDebug = true;
    r.receive("$GPG");
    r.timer5.fire();  // nothing queued: no read, no line
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"<DEBUG> GPS=$GPG"});
    EXPECT_EQ(r.port.readCalls, 1);
}

TEST(GpsSerialReader, AVanishingPortIsLoggedOnceStopsTheTimerAndIsClosed) {
    SerialRig r;
    r.receive(kRmc.substr(0, 20));
    r.port.removed = true;
    r.timer5.fire();
    EXPECT_EQ(r.log.lines, std::vector<std::string>{kPortError});
    EXPECT_FALSE(r.timer5.isActive());
    EXPECT_FALSE(r.port.CommIsOpen());

    // No further reads, and no further lines, until the opener starts the reader again.
    const int queries = r.port.inQueueCalls;
    r.timer5.fire();
    r.reader.tick();
    EXPECT_EQ(r.port.inQueueCalls, queries);
    EXPECT_EQ(r.log.lines.size(), 1u);

    // Re-opened: the partial line kept in the buffer is completed.
    r.port.removed = false;
    r.port.CommOpen("\\\\.\\COM2", "4800,n,8,1", false);
    r.reader.start();
    r.receive(kRmc.substr(20) + "\r\n");
    EXPECT_TRUE(r.rmcTaken());
}

TEST(GpsSerialReader, AFailingReadIsTreatedAsAVanishedPort) {
    SerialRig r;
    r.port.readFails = true;
    r.receive(kRmc + "\r\n");
    EXPECT_EQ(r.log.lines, std::vector<std::string>{kPortError});
    EXPECT_FALSE(r.timer5.isActive());
    EXPECT_EQ(r.port.closeCalls, 1);
    EXPECT_FALSE(r.rmcTaken());
}

// ---- UDP over loopback ---------------------------------------------------------------------------------

// A UDP port free at the moment of asking.
int freeUdpPort() {
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::AnyIPv4, 0)) return 0;
    return probe.localPort();
}

struct UdpRig : GpsRig {
    PosixUdpSocket winsock4;
    GpsUdpInput input{winsock4, settings, log, gps};
    QUdpSocket sender;
    int port = 0;

    UdpRig() {
        settings.gpsUDPActive = true;
        gps.resetGPS(true);
        std::string error;
        port = freeUdpPort();
        bindResult = input.bind(port, error);
    }
    UdpSocket::BindResult bindResult;

    void send(const std::string& text) {
        sender.writeDatagram(text.data(), static_cast<qint64>(text.size()), QHostAddress::LocalHost,
                             static_cast<quint16>(port));
    }
};

TEST(GpsUdpInput, OneSentencePerDatagram) {
    UdpRig r;
    ASSERT_EQ(r.bindResult, UdpSocket::BindResult::Ok);
    EXPECT_TRUE(r.input.bound());
    r.send(kRmc + "\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.gps.rmcAge == 0; }, 3000));
    EXPECT_TRUE(r.gps.currentFix.valid);
    r.send(kGga + "\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.gps.ggaAge == 0; }, 3000));
    EXPECT_EQ(r.gps.currentFix.altitude, 71);
    EXPECT_TRUE(r.log.lines.empty());
}

TEST(GpsUdpInput, SeveralSentencesInOneDatagram) {
    UdpRig r;
    ASSERT_EQ(r.bindResult, UdpSocket::BindResult::Ok);
    r.send(kRmc + "\r\njunk\r\n" + kGga + "\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.gps.rmcAge == 0 && r.gps.ggaAge == 0; }, 3000));
    EXPECT_TRUE(r.gps.currentFix.valid);
}

TEST(GpsUdpInput, ASentenceSplitAcrossTwoDatagrams) {
    UdpRig r;
    ASSERT_EQ(r.bindResult, UdpSocket::BindResult::Ok);
    r.send(kRmc.substr(0, 25));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.input.pending().empty(); }, 3000));
    EXPECT_NE(r.gps.rmcAge, 0);
    r.send(kRmc.substr(25) + "\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.gps.rmcAge == 0; }, 3000));
    EXPECT_TRUE(r.gps.currentFix.valid);
}

TEST(GpsUdpInput, WithUdpGpsOffDatagramsAreConsumedButNotParsed) {
    UdpRig r;
    ASSERT_EQ(r.bindResult, UdpSocket::BindResult::Ok);
    r.settings.gpsUDPActive = false;
    r.send(kRmc + "\r\n" + "$GPG");
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.input.pending() == "\n$GPG"; }, 3000));
    EXPECT_EQ(r.gps.rmcAge, 255);
}

TEST(GpsUdpInput, APortAlreadyHeldCannotBeBound) {
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    GpsRig g;
    PosixUdpSocket winsock4;
    GpsUdpInput input(winsock4, g.settings, g.log, g.gps);
    std::string error;
    EXPECT_EQ(input.bind(holder.localPort(), error), UdpSocket::BindResult::InUse);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(input.bound());
    EXPECT_EQ(holder.state(), QAbstractSocket::BoundState);  // the holder keeps its port
}

TEST(GpsUdpInput, SocketErrorsAreLoggedAsWarningsAndTheSocketStaysBound) {
    UdpRig r;
    ASSERT_EQ(r.bindResult, UdpSocket::BindResult::Ok);
    ASSERT_TRUE(r.winsock4.onError);
    r.winsock4.onError("Network unreachable");
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"<WARNING> UDP GPS connection (Network unreachable)"});
    EXPECT_TRUE(r.input.bound());
    r.input.close();
    EXPECT_FALSE(r.input.bound());
}

// A flood of datagrams from other processes, more than the input can take, must not hold the window
// thread: its timers keep firing while the datagrams keep coming (the kernel drops what does not fit).
TEST(GpsUdpInput, AFloodFromOtherProcessesLeavesTheTimersRunning) {
    UdpRig r;
    ASSERT_EQ(r.bindResult, UdpSocket::BindResult::Ok);
    long long taken = 0;
    const auto input = r.winsock4.onDatagram;
    r.winsock4.onDatagram = [&](const Bytes& data, const std::string& from) {
        ++taken;
        input(data, from);
    };
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    UdpFlood flood(r.port, 4, 3, QByteArray::fromStdString(kRmc + "\r\n"));
    ASSERT_TRUE(flood.waitUntilSending(10000));
    sinceTick.start();
    timer.start();
    QTest::qWait(2000);  // the flood runs for the whole wait
    const long long takenMeanwhile = taken;
    longestGap = std::max(longestGap, sinceTick.elapsed());
    timer.stop();
    const long long sent = flood.sent(15000);
    EXPECT_GT(takenMeanwhile, 1000) << "sent " << sent;
    EXPECT_LT(longestGap, 1000) << ticks << " ticks, taken " << takenMeanwhile << " of " << sent;
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(r.gps.rmcAge, 0);
}

}  // namespace
}  // namespace tarvik::test
