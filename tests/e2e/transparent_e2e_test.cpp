// The transparent link of the real program against the simulated dispatch server: bytes another program
// writes into data.out reach the server behind 0x01 in chunks of at most 1024, the file disappears once
// taken, and not while a writer still holds it open; the server's 0xFE datagrams are appended to data.in.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <random>

#include "e2e/simpair.h"

namespace tarvik {
namespace {

using test::fileBytes;
using test::SimPair;

// A started unit whose start-up messages its server has taken, with nothing left in flight.
void startAndSettle(SimPair& p) {
    p.start();
    ASSERT_TRUE(p.tarvik.waitForLog("<SENT> Device Reset OK", 20000)) << p.tarvik.stderrText().toStdString();
    ASSERT_TRUE(p.tarvik.waitForLog("<SENT> Data Sent OK", 20000)) << p.tarvik.stderrText().toStdString();
    p.settle(500, 5000);
}

// Writes the TX file the way the README asks writers to: under another name, then renamed into place.
void writeTxFile(const QString& folder, const QByteArray& data) {
    QFile f(folder + "/data.out.tmp");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
    f.close();
    ASSERT_TRUE(QFile::rename(folder + "/data.out.tmp", folder + "/data.out"));
}

QByteArray randomData(int n) {
    std::mt19937 gen(11);
    QByteArray b(n, '\0');
    for (char& c : b)
        c = static_cast<char>(gen());
    return b;
}

bool waitGone(SimPair& p, const QString& path, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (!QFile::exists(path)) return true;
        p.pumpUnit(50);
    }
    return false;
}

TEST(TransparentE2E, TxFileReachesTheServerInChunksBehind0x01AndDisappears) {
    for (bool packetize : {true, false}) {
        SCOPED_TRACE(packetize);
        SimPair p(packetize);
        ASSERT_GT(p.serverPort, 0);
        startAndSettle(p);

        const QByteArray data = randomData(2500);
        writeTxFile(p.tarvik.folder(), data);
        QByteArray received;
        std::vector<int> sizes;
        for (int i = 0; i < 3; ++i) {
            QJsonObject r = p.waitSim("transparent-in", 10000);
            ASSERT_FALSE(r.isEmpty()) << "chunk " << i;
            sizes.push_back(r["len"].toInt());
            received += QByteArray::fromHex(r["hex"].toString().toLatin1());
        }
        EXPECT_EQ(sizes, (std::vector<int>{1024, 1024, 452}));
        EXPECT_EQ(received, data);
        EXPECT_FALSE(QFile::exists(p.tarvik.folder() + "/data.out"));

        // On the wire: the device ID's envelope holding 0x01 and the chunk.
        int transparentEnvelopes = 0;
        for (const QJsonObject& e : p.records("envelope")) {
            if (!e["hex"].toString().startsWith("01")) continue;
            EXPECT_EQ(e["device"].toString(), "1.200.7");
            EXPECT_EQ(e["framed"].toBool(), packetize);
            ++transparentEnvelopes;
        }
        EXPECT_EQ(transparentEnvelopes, 3);
        EXPECT_EQ(p.violations(), "");
    }
}

TEST(TransparentE2E, ServerDataIsAppendedToTheRxFile) {
    SimPair p(true);
    ASSERT_GT(p.serverPort, 0);
    startAndSettle(p);

    p.sim->command("unframed fe 41");
    ASSERT_TRUE(p.tarvik.waitForLog("<RX> Internet Transparent Link (1 byte)", 10000));
    p.sim->command("unframed fe 00 0d 0a ff");
    ASSERT_TRUE(p.tarvik.waitForLog("<RX> Internet Transparent Link (4 bytes)", 10000));
    p.sim->command("unframed fe -");
    ASSERT_TRUE(p.tarvik.waitForLog("<RX> Internet Transparent Link Test", 10000));
    // As the last item of a framed frame set, too.
    p.sim->command("frameset ff fe 01c807 4243");
    ASSERT_TRUE(p.tarvik.waitForLog("<RX> Internet Transparent Link (2 bytes)", 10000));

    EXPECT_EQ(fileBytes(p.tarvik.folder() + "/data.in"), QByteArray::fromHex("41 000d0aff 4243"));
    EXPECT_EQ(p.logCount("(1 byte)"), 1);
    // Without a display the panic key cannot be registered: that warning is the only one expected.
    EXPECT_EQ(p.logCount("<WARNING>") - p.logCount("<WARNING> Could not register Hotkey"), 0);
}

// A writer that still has data.out open holds the pick-up back; once it closes the file, the bytes go out
// and the file disappears.
TEST(TransparentE2E, WriterHoldingTheTxFileOpenBlocksThePickup) {
    SimPair p(true);
    ASSERT_GT(p.serverPort, 0);
    startAndSettle(p);

    const QByteArray path = (p.tarvik.folder() + "/data.out").toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "first half ", 11), 11);
    // Several of the unit's one-second ticks pass while the writer holds the file.
    QJsonObject early = p.waitSim("transparent-in", 3500);
    EXPECT_TRUE(early.isEmpty());
    EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));
    ASSERT_EQ(::write(fd, "second half", 11), 11);
    ::close(fd);

    QJsonObject r = p.waitSim("transparent-in", 10000);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_EQ(QByteArray::fromHex(r["hex"].toString().toLatin1()), QByteArray("first half second half"));
    EXPECT_TRUE(waitGone(p, QString::fromLocal8Bit(path), 5000));
    EXPECT_EQ(p.violations(), "");
}

// A FIFO that nobody reads named as the receive file: the server's data is refused with the warning line
// instead of stopping the program, which goes on taking the server's messages.
TEST(TransparentE2E, AFifoAsTheRxFileIsRefusedAndTheProgramGoesOn) {
    SimPair p(true);
    ASSERT_GT(p.serverPort, 0);
    const QString fifo = p.tarvik.folder() + "/data.in.fifo";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QByteArray ini = test::iniFor(p.unitPort, p.serverHost, p.serverPort, true, 840);
    ini.replace("DeviceID=1.200.7\r\n", "DeviceID=1.200.7\r\nRXFile=" + fifo.toLocal8Bit() + "\r\n");
    p.tarvik.writeFile("Tarvik.ini", ini);
    p.tarvik.start();
    ASSERT_TRUE(p.tarvik.waitForLog("<SENT> Device Reset OK", 20000)) << p.tarvik.stderrText().toStdString();

    p.sim->command("unframed fe 41");
    ASSERT_TRUE(p.tarvik.waitForLog(
        "<WARNING> Could not write transparent link file '" + fifo + "' (Not a regular file)", 10000));
    p.sim->command("text still here");
    EXPECT_FALSE(p.waitSim("delivered", 10000).isEmpty());
    EXPECT_TRUE(p.tarvik.waitForLog("<RX> Internet Text Message", 5000));
}

}  // namespace
}  // namespace tarvik
