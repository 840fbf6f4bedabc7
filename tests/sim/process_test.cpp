// The tarvik-dispatch-sim program as the end-to-end tests use it: a separate process on a loopback port,
// commands on stdin, JSON records on stdout.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "dispatch/framing.h"
#include "support/dispatchsimprocess.h"

namespace dispatchsim {
namespace {

Bytes hex(const char* text) {
    return *fromHex(text);
}

Bytes receiveOne(QUdpSocket& socket, int timeoutMs = 5000) {
    if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(timeoutMs)) return {};
    QByteArray d = socket.receiveDatagram().data();
    return Bytes(d.begin(), d.end());
}

void sendTo(QUdpSocket& socket, const Bytes& d, quint16 port) {
    socket.writeDatagram(reinterpret_cast<const char*>(d.data()), static_cast<qint64>(d.size()),
                         QHostAddress("127.0.0.1"), port);
}

TEST(SimProcess, AnswersTheUnitOverLoopbackAndRecordsEverything) {
    QUdpSocket unit;
    ASSERT_TRUE(unit.bind(QHostAddress("127.0.0.1"), 0, QAbstractSocket::DontShareAddress));
    tarvik::test::DispatchSimProcess sim({"--listen", "127.0.0.1:0", "--unit",
                                          QString("127.0.0.1:%1").arg(unit.localPort()), "--device",
                                          "1.200.7", "--packetize", "on", "--retransmit-ms", "500"});
    const quint16 port = sim.waitReady();
    ASSERT_GT(port, 0) << sim.process().readAllStandardError().toStdString();
    QJsonObject ready = sim.records("ready").at(0);
    EXPECT_EQ(ready["device"].toString(), "1.200.7");
    EXPECT_EQ(ready["packetize"].toBool(), true);
    EXPECT_EQ(ready["unit"].toString(), QString("127.0.0.1:%1").arg(unit.localPort()));

    // The unit's Device Reset, framed.
    sendTo(unit, frameWithCrc(envelope(0x01C807, hex("72 04 00 21 04 04"))), port);
    QJsonObject in = sim.waitFor("datagram-in");
    EXPECT_EQ(in["from"].toString(), QString("127.0.0.1:%1").arg(unit.localPort()));
    QJsonObject message = sim.waitFor("message");
    EXPECT_EQ(message["type"].toInt(), 0);
    EXPECT_EQ(message["name"].toString(), "Device Reset");
    EXPECT_EQ(message["hex"].toString(), "00210404");
    QJsonObject ack = sim.waitFor("ack-out");
    EXPECT_EQ(ack["byte"].toString(), "b2");
    // Its acknowledgement, framed: CRC 0xE9FC of 01 C8 07 B2 (python3-crcmod).
    EXPECT_EQ(toHex(receiveOne(unit)), "c001c807b2e9fcc0");
    QJsonObject out = sim.waitFor("datagram-out");
    EXPECT_EQ(out["hex"].toString(), "c001c807b2e9fcc0");

    // A text for the unit goes out at once, and again after 500 ms without an acknowledgement.
    sim.command("text Hello");
    QJsonObject done = sim.waitFor("command");
    EXPECT_TRUE(done["ok"].toBool()) << done["error"].toString().toStdString();
    const Bytes text = hex("c0 01c807 32 06 40 48656c6c6f");
    Bytes first = receiveOne(unit);
    ASSERT_GT(first.size(), text.size());
    EXPECT_EQ(Bytes(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(text.size())), text);
    Bytes second = receiveOne(unit, 3000);
    ASSERT_FALSE(second.empty()) << "no retransmission";
    EXPECT_EQ(second[4], 0x33);  // the toggle bit flipped
    QJsonObject retransmission =
        sim.waitFor([](const QJsonObject& r) { return r["ev"] == "frame-out" && r["transmission"] == 2; });
    EXPECT_FALSE(retransmission.isEmpty());

    // The unit acknowledges: delivered.
    sendTo(unit, frameWithCrc(envelope(0x01C807, hex("f2"))), port);
    QJsonObject delivered = sim.waitFor("delivered");
    EXPECT_EQ(delivered["id"].toInt(), done["id"].toInt());

    sim.command("status");
    QJsonObject status = sim.waitFor("status");
    EXPECT_EQ(status["messages"].toInt(), 1);
    EXPECT_EQ(status["delivered"].toInt(), 1);

    sim.command("quit");
    EXPECT_EQ(sim.waitFor("exit")["reason"].toString(), "quit");
    ASSERT_TRUE(sim.process().waitForFinished(5000));
    EXPECT_EQ(sim.process().exitCode(), 0);
    EXPECT_TRUE(sim.badLines().isEmpty()) << sim.badLines().join("\n").toStdString();
    EXPECT_EQ(sim.records("message").size(), 1u);
}

TEST(SimProcess, EndsWhenItsInputCloses) {
    tarvik::test::DispatchSimProcess sim({"--listen", "127.0.0.1:0"});
    ASSERT_GT(sim.waitReady(), 0);
    sim.process().closeWriteChannel();
    EXPECT_EQ(sim.waitFor("exit")["reason"].toString(), "end of input");
    ASSERT_TRUE(sim.process().waitForFinished(5000));
    EXPECT_EQ(sim.process().exitCode(), 0);
}

TEST(SimProcess, RefusesOtherAddressesAndAHeldPort) {
    {
        tarvik::test::DispatchSimProcess sim({"--listen", "10.1.2.3:4004"});
        QJsonObject error = sim.waitFor("error");
        EXPECT_TRUE(error["what"].toString().contains("loopback"));
        ASSERT_TRUE(sim.process().waitForFinished(5000));
        EXPECT_EQ(sim.process().exitCode(), 2);
    }
    {
        tarvik::test::DispatchSimProcess sim({"--listen", "127.0.0.1:0", "--unit", "192.168.1.1:4004"});
        EXPECT_FALSE(sim.waitFor("error").isEmpty());
        ASSERT_TRUE(sim.process().waitForFinished(5000));
        EXPECT_EQ(sim.process().exitCode(), 2);
    }
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress("127.0.0.1"), 0, QAbstractSocket::DontShareAddress));
    tarvik::test::DispatchSimProcess sim({"--listen", QString("127.0.0.1:%1").arg(holder.localPort())});
    QJsonObject error = sim.waitFor("error");
    EXPECT_TRUE(error["what"].toString().startsWith("bind")) << error["what"].toString().toStdString();
    ASSERT_TRUE(sim.process().waitForFinished(5000));
    EXPECT_EQ(sim.process().exitCode(), 3);
}

// The RF mode: the same server over a pseudo-terminal, framed both ways. A frame may come in pieces (a
// read that ends inside a frame is no fault on a line); closing the line is the radio vanishing.
TEST(SimProcess, RadioModeSpeaksFramedBytesOnAPseudoTerminal) {
    tarvik::test::DispatchSimProcess sim({"--transport", "rf", "--device", "1.200.7"});
    QJsonObject ready = sim.waitFor("ready");
    const QString path = ready["pty"].toString();
    ASSERT_TRUE(path.startsWith("/dev/pts/")) << path.toStdString();
    EXPECT_TRUE(ready["packetize"].toBool());
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);

    const Bytes reset = frameWithCrc(envelope(0x01C807, hex("72 04 00 21 04 04")));
    ASSERT_EQ(::write(fd, reset.data(), 5), 5);
    ASSERT_FALSE(sim.waitFor("datagram-in").isEmpty());
    ASSERT_EQ(::write(fd, reset.data() + 5, reset.size() - 5), static_cast<ssize_t>(reset.size() - 5));
    QJsonObject message = sim.waitFor("message");
    EXPECT_EQ(message["type"].toInt(), 0);
    // The acknowledgement comes back framed on the line.
    Bytes got;
    for (int i = 0; i < 100 && got.size() < 8; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            std::uint8_t b[64];
            ssize_t n = ::read(fd, b, sizeof b);
            if (n > 0) got.insert(got.end(), b, b + n);
        }
    }
    EXPECT_EQ(toHex(got), "c001c807b2e9fcc0");
    EXPECT_TRUE(sim.records("violation").empty());

    sim.command("hangup");
    ASSERT_TRUE(sim.waitFor("command")["ok"].toBool());
    // The line is hung up: the queue count that a serial port polls now fails.
    int queued = 0;
    EXPECT_EQ(::ioctl(fd, FIONREAD, &queued), -1);
    EXPECT_EQ(errno, EIO);
    ::close(fd);
}

}  // namespace
}  // namespace dispatchsim
