// The real program on the RF radio: the dispatch-server simulator plays the radio's far end on a
// pseudo-terminal (--transport rf) whose slave is the unit's COM3. The Device Reset over the radio, frames
// that arrive split or together, another unit's frame, an over-long frame, the radio vanishing, and the
// failover to the Internet when the radio goes silent.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QThread>
#include <algorithm>

#include "dispatch/frameset.h"
#include "dispatch/framing.h"
#include "dispatch/header.h"
#include "e2e/simpair.h"

namespace tarvik {
namespace {

constexpr std::uint32_t kUnit = 1 * 65536 + 200 * 256 + 7;  // 1.200.7

// The bytes of a framed server frame set carrying one whole message on `seq`, as hex for the simulator's
// "datagram" command (which writes them to the line as they stand).
dispatchsim::Bytes serverFrame(std::uint32_t id, const dispatchsim::Bytes& frameSet) {
    return dispatchsim::frameWithCrc(dispatchsim::envelope(id, frameSet));
}
dispatchsim::Bytes textFrameSet(int seq, const std::string& text) {
    dispatchsim::Header h;
    h.first = h.last = true;
    h.seq = seq;
    dispatchsim::Bytes msg{0x40};
    msg.insert(msg.end(), text.begin(), text.end());
    return dispatchsim::dataFrame(h.pack(), msg);
}
QString hex(const dispatchsim::Bytes& b) {
    return QString::fromStdString(dispatchsim::toHex(b));
}
dispatchsim::Bytes cat(dispatchsim::Bytes a, const dispatchsim::Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The radio's far end, and the [RF] and [PORTS] lines that put the unit's COM3 on it.
struct Radio {
    test::DispatchSimProcess sim{
        {"--transport", "rf", "--device", "1.200.7", "--unit-max-frameset", "252", "--lifetime", "280"}};
    QString pty;
    Radio() { pty = sim.waitFor("ready", 10000)["pty"].toString(); }
    QByteArray ini() const {
        return QStringLiteral("[RF]\r\nActive=1\r\nPort=3\r\nSettings=4800,n,8,1\r\n[PORTS]\r\nCOM3=%1\r\n")
            .arg(pty)
            .toLatin1();
    }
    std::vector<QJsonObject> messages(int type) {
        while (sim.process().waitForReadyRead(20)) {
        }
        std::vector<QJsonObject> out;
        for (const QJsonObject& r : sim.records("message"))
            if (r["type"].toInt() == type) out.push_back(r);
        return out;
    }
};

// A unit with the RF radio only.
struct RfUnit {
    Radio radio;
    test::TarvikProcess tarvik;
    explicit RfUnit() {
        tarvik.writeFile("Tarvik.ini", "[GENERAL]\r\nDeviceID=1.200.7\r\n" + radio.ini());
        tarvik.start();
    }
    QJsonObject waitSim(const std::function<bool(const QJsonObject&)>& match, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QJsonObject r = radio.sim.waitFor(match, 200);
            if (!r.isEmpty()) return r;
            tarvik.logLines();
        }
        return {};
    }
    int logCount(const QString& text) {
        tarvik.process().waitForReadyRead(20);
        int n = 0;
        for (const QString& line : tarvik.logLines())
            n += line.contains(text);
        return n;
    }
    // Waits until the unit has written `n` lines holding `text`.
    bool waitLogCount(const QString& text, int n, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs)
            if (logCount(text) >= n) return true;
        return logCount(text) >= n;
    }
};

bool isMessage(const QJsonObject& r, int type) {
    return r["ev"] == "message" && r["type"].toInt() == type;
}

TEST(RfE2E, DeviceResetOverTheRadioAndWhatTheReceiverMakesOfTheLine) {
    RfUnit u;
    ASSERT_FALSE(u.radio.pty.isEmpty());
    ASSERT_TRUE(u.tarvik.waitForLog("<COM> RF port 3 open")) << u.tarvik.stderrText().toStdString();
    // The Device Reset reaches the server in a framed envelope with the unit's ID, and the server's
    // acknowledgement over the radio delivers it.
    QJsonObject reset = u.waitSim([](const QJsonObject& r) { return isMessage(r, 0); }, 20000);
    ASSERT_FALSE(reset.isEmpty()) << u.tarvik.stderrText().toStdString();
    ASSERT_TRUE(u.tarvik.waitForLog("<SENT> Device Reset OK", 10000));
    QJsonObject envelope = u.radio.sim.records("envelope").at(0);
    EXPECT_TRUE(envelope["framed"].toBool());
    EXPECT_EQ(envelope["device"].toString(), "1.200.7");
    ASSERT_FALSE(u.waitSim([](const QJsonObject& r) { return isMessage(r, 155); }, 20000).isEmpty());
    ASSERT_TRUE(u.tarvik.waitForLog("<SENT> Data Sent OK", 10000));
    // Each server text below goes on its own sequence number; the unit logs "<RX> RF Text Message" for
    // each one it takes and acknowledges it on the radio.
    const QString text = "<RX> RF Text Message";
    auto ackedSeqs = [&] {
        QList<int> seqs;
        for (const QJsonObject& r : u.radio.sim.records("ack-in"))
            seqs << r["seq"].toInt();
        return seqs;
    };
    ASSERT_EQ(u.logCount(text), 0);

    // A frame split over three writes, more than a receive tick apart.
    const dispatchsim::Bytes split = serverFrame(kUnit, textFrameSet(1, "Split"));
    const std::size_t third = split.size() / 3;
    u.radio.sim.command("datagram " + hex({split.begin(), split.begin() + third}));
    QThread::msleep(450);
    u.radio.sim.command("datagram " + hex({split.begin() + third, split.begin() + 2 * third}));
    QThread::msleep(450);
    u.radio.sim.command("datagram " + hex({split.begin() + 2 * third, split.end()}));
    ASSERT_TRUE(u.waitLogCount(text, 1, 5000));
    ASSERT_FALSE(u.waitSim([](const QJsonObject& r) { return r["ev"] == "ack-in"; }, 5000).isEmpty());
    EXPECT_EQ(ackedSeqs(), QList<int>{1});

    // Two frames in one write.
    u.radio.sim.command("datagram " + hex(cat(serverFrame(kUnit, textFrameSet(2, "First")),
                                              serverFrame(kUnit, textFrameSet(3, "Second")))));
    ASSERT_TRUE(u.waitLogCount(text, 3, 5000));
    // Another unit's frame, then an over-long frame (five texts in one frame set, 1000 bytes and more)
    // followed at once by a good frame.
    u.radio.sim.command("datagram " + hex(serverFrame(0x010203, textFrameSet(0, "Foreign"))));
    dispatchsim::Bytes longSet;
    for (int i = 0; i < 5; ++i)
        longSet = cat(longSet, textFrameSet(0, std::string(200, 'L')));
    u.radio.sim.command("datagram " +
                        hex(cat(serverFrame(kUnit, longSet), serverFrame(kUnit, textFrameSet(0, "After")))));
    ASSERT_TRUE(u.waitLogCount(text, 4, 5000));
    EXPECT_EQ(u.logCount("<RX> RF Frame too long"), 1);
    u.waitSim([&](const QJsonObject& r) { return r["ev"] == "ack-in" && r["seq"].toInt() == 0; }, 5000);
    u.tarvik.process().waitForReadyRead(1000);
    // Four texts taken and acknowledged once each: not the foreign frame, nothing of the over-long one.
    EXPECT_EQ(u.logCount(text), 4);
    EXPECT_EQ(u.logCount("<RX> RF"), 5);
    QList<int> seqs = ackedSeqs();
    std::sort(seqs.begin(), seqs.end());
    EXPECT_EQ(seqs, (QList<int>{0, 1, 2, 3}));
    for (const QJsonObject& v : u.radio.sim.records("violation"))
        EXPECT_FALSE(v["what"].toString().startsWith("framed")) << v["what"].toString().toStdString();
}

TEST(RfE2E, TheRadioVanishingLogsOneErrorAndClosesTheBearer) {
    RfUnit u;
    ASSERT_TRUE(u.tarvik.waitForLog("<COM> RF port 3 open")) << u.tarvik.stderrText().toStdString();
    ASSERT_TRUE(u.tarvik.waitForLog("<SENT> Device Reset OK", 20000));
    u.radio.sim.command("hangup");
    ASSERT_TRUE(u.tarvik.waitForLog(
        "<ERROR> RF COM port error. Port may have been removed or driver update required", 5000));
    // The status list shows the bearer closed.
    QElapsedTimer t;
    t.start();
    while (!u.tarvik.stderrText().contains("tarvik.status: RF: Could not open COM port") &&
           t.elapsed() < 5000)
        u.tarvik.process().waitForReadyRead(100);
    EXPECT_TRUE(u.tarvik.stderrText().contains("tarvik.status: RF: Could not open COM port"));
    QThread::msleep(1000);
    EXPECT_EQ(u.logCount("<ERROR> RF COM port error"), 1);
    u.tarvik.terminate();
    EXPECT_TRUE(u.tarvik.waitForExit(10000));
}

// RF and the Internet both on: the radio carries the traffic while it answers. When it goes silent, a
// position report queued just then goes unanswered three times on the radio and then over the Internet:
// it reaches a server once, and only once.
TEST(RfE2E, WithBothOnTheRadioCarriesTheTrafficAndFailsOverToTheInternetWhenSilent) {
    Radio radio;
    test::SimPair internet(true);
    ASSERT_GT(internet.serverPort, 0);
    internet.start(840, radio.ini());
    auto waitRadio = [&](const std::function<bool(const QJsonObject&)>& match, int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QJsonObject r = radio.sim.waitFor(match, 200);
            if (!r.isEmpty()) return r;
            internet.pumpUnit(0);
        }
        return QJsonObject();
    };
    ASSERT_FALSE(waitRadio([](const QJsonObject& r) { return isMessage(r, 0); }, 20000).isEmpty())
        << internet.tarvik.stderrText().toStdString();
    ASSERT_FALSE(waitRadio([](const QJsonObject& r) { return isMessage(r, 155); }, 20000).isEmpty());
    ASSERT_TRUE(internet.outboxGone(10000));
    EXPECT_TRUE(internet.messages(0).empty());
    EXPECT_TRUE(internet.messages(155).empty());

    // A poll sent once, then the radio goes silent before the answer can come.
    radio.sim.command("once 1 2\nsilent on");
    ASSERT_FALSE(waitRadio([](const QJsonObject& r) { return r["ev"] == "silent"; }, 5000).isEmpty());
    ASSERT_TRUE(internet.tarvik.waitForLog("<BUFFER> Poll Response", 10000));
    QJsonObject report = internet.waitSim([](const QJsonObject& r) { return isMessage(r, 190); }, 120000);
    ASSERT_FALSE(report.isEmpty()) << "the report never reached the Internet server";
    ASSERT_TRUE(internet.outboxGone(10000));
    internet.settle(2000, 10000);
    EXPECT_EQ(internet.messages(190).size(), 1u);
    EXPECT_TRUE(radio.messages(190).empty());
    EXPECT_FALSE(radio.sim.records("ignored").empty());  // the radio heard the report and kept silent
    EXPECT_EQ(internet.violations(), "");
}

}  // namespace
}  // namespace tarvik
