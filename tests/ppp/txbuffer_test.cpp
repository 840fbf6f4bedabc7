#include "bearers/globalstar/ppp/txbuffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/sercomm.h"
#include "pppfixture.h"
#include "support/fakes.h"
#include "support/pty.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

class TransmitBuffer : public ::testing::Test {
protected:
    void write(const std::string& s, bool reset = false) { tx.writeComm(toBytes(s), reset); }
    std::string wire() const { return toString(port.wire); }

    Bytes gsTxBuffer;
    test::FakeWriter port;
    test::ManualTimer timer4;
    test::RecordingLog log;
    GsTransmitBuffer tx{gsTxBuffer, port, timer4, log};
};

TEST_F(TransmitBuffer, WaitsForClearToSendAndWritesEverythingInOrderInOneWrite) {
    port.cts = false;
    write("\r\nATZ\r");
    write("\r\nAT$QCSMSA=1\r");
    write("\r\nAT$QCSTATUS\r");
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(toString(gsTxBuffer), "\r\nATZ\r\r\nAT$QCSMSA=1\r\r\nAT$QCSTATUS\r");
    EXPECT_TRUE(timer4.active);
    EXPECT_EQ(timer4.ms, 100);
    timer4.fire();  // still no clear to send: the retry goes on
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(timer4.active);
    port.cts = true;
    timer4.fire();
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(wire(), "\r\nATZ\r\r\nAT$QCSMSA=1\r\r\nAT$QCSTATUS\r");
    EXPECT_TRUE(gsTxBuffer.empty());
    EXPECT_FALSE(timer4.active);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(TransmitBuffer, ABusyOutputQueueAlsoWaits) {
    port.queued = 3;
    write("AT\r");
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(timer4.active);
    port.queued = 0;
    timer4.fire();
    EXPECT_EQ(wire(), "AT\r");
}

TEST_F(TransmitBuffer, HoldsAtMost4096Bytes) {
    port.cts = false;
    write(std::string(4000, 'a'));
    write(std::string(96, 'b'));
    EXPECT_EQ(gsTxBuffer.size(), 4096u);
    EXPECT_TRUE(log.lines.empty());
    write(std::string(1, 'c'));
    EXPECT_TRUE(gsTxBuffer.empty());
    EXPECT_EQ(log.lines, std::vector<std::string>{"<WARNING> Globalstar TX Buffer Overflow"});
    port.cts = true;
    timer4.fire();
    EXPECT_TRUE(port.writes.empty());  // nothing of it is written
    EXPECT_FALSE(timer4.active);
}

TEST_F(TransmitBuffer, TheEscapeSequenceGoesAloneAfterAReset) {
    port.cts = false;
    write("\r\nAT$QCSTATUS\r");
    write("+++", true);
    EXPECT_EQ(toString(gsTxBuffer), "+++");
    port.cts = true;
    timer4.fire();
    EXPECT_EQ(wire(), "+++");
}

TEST_F(TransmitBuffer, AClosedPortWarnsOncePerCallAndKeepsWhatWaits) {
    port.cts = false;
    write("ATH\r");
    port.open = false;
    timer4.fire();
    EXPECT_EQ(log.lines, std::vector<std::string>{"<WARNING> Cannot send to Globalstar"});
    EXPECT_FALSE(timer4.active);
    EXPECT_EQ(toString(gsTxBuffer), "ATH\r");  // until the port opener empties it
    write("ATZ\r");
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(toString(gsTxBuffer), "ATH\r");  // a stream for a closed port is dropped
}

TEST_F(TransmitBuffer, WhatAStalledWriteLeavesGoesFirstAtTheNextTry) {
    const std::string first(29, '1'), second(17, '2');
    port.takeAtMost = 10;
    write(first);
    EXPECT_EQ(wire(), std::string(10, '1'));
    EXPECT_EQ(toString(gsTxBuffer), std::string(19, '1'));
    EXPECT_TRUE(timer4.active);
    write(second);  // queued behind the rest of the first frame
    for (int tick = 0; tick < 10 && timer4.active; ++tick)
        timer4.fire();
    EXPECT_EQ(wire(), first + second);
    EXPECT_TRUE(gsTxBuffer.empty());
    EXPECT_FALSE(timer4.active);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(TransmitBuffer, AFailingPortDropsTheBufferSilently) {
    port.fail = true;
    write("AT\r");
    EXPECT_TRUE(gsTxBuffer.empty());
    EXPECT_FALSE(timer4.active);
    EXPECT_TRUE(log.lines.empty());
}

// The real serial port class on a pseudo-terminal whose far end reads slowly: its 2 s write time-out
// reports how much went out, and the rest follows at the next try, so the peer sees every byte once.
TEST(TransmitBufferOnAPty, AWriteThatTimesOutPartWayLosesNothing) {
    test::Pty pty;
    serCOMM serial([&](const std::string&) { return pty.slavePath; });
    serial.CommOpen("\\\\.\\COM4", "38400,n,8,1");
    serial.setModemLineSource([](int) { return std::optional<ModemLines>(ModemLines{.cts = true}); });
    bool changed = false;
    serial.CommGetLine(changed);
    ASSERT_TRUE(serial.CommCTS());

    // Fill the line until it takes nothing more.
    std::size_t filler = 0;
    {
        const int fd = ::open(pty.slavePath.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
        ASSERT_GE(fd, 0);
        const std::string chunk(512, 'f');
        ssize_t n;
        while ((n = ::write(fd, chunk.data(), chunk.size())) > 0)
            filler += std::size_t(n);
        ::close(fd);
    }
    ASSERT_GT(filler, 0u);

    Bytes gsTxBuffer;
    SerialPortWriter writer(serial);
    test::ManualTimer timer4;
    test::RecordingLog log;
    GsTransmitBuffer tx(gsTxBuffer, writer, timer4, log);
    std::string stream;
    for (int i = 0; i < 4096; ++i)
        stream += static_cast<char>('a' + i % 26);

    // The peer reads a little of the filler while the write waits, then stops.
    std::string early;
    std::thread reader([&] {
        std::this_thread::sleep_for(300ms);
        early = pty.receive(64, 300ms);
    });
    tx.writeComm(toBytes(stream));
    reader.join();
    const std::size_t left = gsTxBuffer.size();
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, stream.size());  // part of it went out
    EXPECT_EQ(toString(gsTxBuffer), stream.substr(stream.size() - left));
    EXPECT_TRUE(timer4.active);

    // The peer reads everything; the retry sends the rest.
    std::string got = early + pty.receive(filler + stream.size() - left - early.size(), 2000ms);
    timer4.fire();
    got += pty.receive(filler + stream.size() - got.size(), 2000ms);
    EXPECT_TRUE(gsTxBuffer.empty());
    EXPECT_FALSE(timer4.active);
    EXPECT_EQ(got, std::string(filler, 'f') + stream);
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace tarvik
