// The Internet bearer: what it sends, which datagrams it takes from whom and in which form, the frame
// decoder across datagrams, and the keep-alive on a virtual clock; then the same over real loopback UDP.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include "bearerfakes.h"
#include "bearers/envelope.h"
#include "bearers/internet/internetbearer.h"
#include "bearers/slip.h"
#include "platform/qtudpsocket.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

// Drives the bearer from both ends, with settings and raw datagrams going in and with sent
// datagrams, parser calls, lamp records and log lines checked coming out. Most tests build a rig
// around a recording socket and a clock they set by hand, then call the bearer's send, receive or
// keep-alive entry directly. A second rig binds a real socket, so that datagrams arrive through
// the Qt event loop. Decoder state lives in the bearer and carries over from one datagram to the
// next, so each table case builds a new rig.
constexpr std::int32_t kUnit = 1 * 65536 + 200 * 256 + 7;  // 1.200.7
// An ID packs three numbers into three bytes, high byte first: 1.200.7 travels as 01 C8 07 and
// 1.2.3 as 01 02 03.
constexpr std::int32_t kOther = 1 * 65536 + 2 * 256 + 3;   // 1.2.3

// The envelope is made first and framed second, so the ID lies between the flags with the frame
// set: C0, three ID bytes, frame set, two checksum bytes, C0.
Bytes framed(std::int32_t id, const Bytes& frameSet) {
    return slipFrame(deviceIdEnvelope(id, frameSet));
}

Bytes unframed(std::uint8_t kind, std::int32_t id, const Bytes& content) {
    Bytes d{kind};
    Bytes env = deviceIdEnvelope(id, content);
    d.insert(d.end(), env.begin(), env.end());
    return d;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Member order matters: members are built in the order they are declared, so everything handed to
// `time` and `bearer` must stand above them.
struct InternetRig {
    Settings settings;
    test::RecordingLog log;
    test::FakeClock clock;
    test::FixedZone zone{test::centralEurope()};
    TimeHelpers time{clock, zone, log};
    test::RecordingUdpSocket udp;
    LinkRecord link;
    test::LampWindow window;
    test::RecordingParser parser;
    InternetBearer bearer{settings, log, time, udp, link, window, parser};

    // Runs after the bearer is built, and tests change the settings later still; both work because
    // the bearer reads the rig's own objects at each call. Bound socket, state 23, available 1 and
    // linkOk 1 together are what the keep-alive needs before it pings.
    InternetRig() {
        settings.deviceID = kUnit;
        settings.ipAddress1 = 127, settings.ipAddress2 = 0, settings.ipAddress3 = 0, settings.ipAddress4 = 1;
        settings.cdpdTransmitPort = 4004;
        settings.cdpdReceivePort = 4004;
        settings.ipCheck = 840;
        udp.bound = true;
        link.state = 23, link.available = 1, link.linkOk = 1;
    }
    // The octets are 16-bit and go in unchecked, which lets the sender table use values such as
    // 300 or -32768.
    void previous(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
        settings.prevAddress1 = a, settings.prevAddress2 = b, settings.prevAddress3 = c,
        settings.prevAddress4 = d;
    }
};

// ---- sending ---------------------------------------------------------------------------------------------

TEST(InternetSend, PlainOrFramedEnvelopeToTheServerAndTheLampLit) {
    InternetRig r;
    const Bytes frameSet{0x72, 0x04, 0x00, 0x21, 0x04, 0x04};
    r.bearer.sendInternet(frameSet, false);
    r.settings.cdpdPacketize = true;
    r.settings.ipAddress4 = 9;  // the address is read at every send
    r.settings.cdpdTransmitPort = 4010;
    r.bearer.sendInternet(frameSet, false);
    ASSERT_EQ(r.udp.sent.size(), 2u);
    EXPECT_EQ(r.udp.sent[0].host, "127.0.0.1");
    EXPECT_EQ(r.udp.sent[0].port, 4004);
    // Packetize is still off here: just the three ID bytes and the frame set, without flags or
    // checksum.
    EXPECT_EQ(r.udp.sent[0].data, concat({0x01, 0xC8, 0x07}, frameSet));
    EXPECT_EQ(r.udp.sent[1].host, "127.0.0.9");
    EXPECT_EQ(r.udp.sent[1].port, 4010);
    // The same bytes python3-crcmod frames (tests/data/bearers/slip_oracle.txt, "device-reset").
    EXPECT_EQ(r.udp.sent[1].data,
              (Bytes{0xC0, 0x01, 0xC8, 0x07, 0x72, 0x04, 0x00, 0x21, 0x04, 0x04, 0x49, 0x8F, 0xC0}));
    EXPECT_EQ(r.window.tx, (std::vector<std::pair<bool, std::int32_t>>{{true, 1}, {true, 1}}));
    EXPECT_TRUE(r.log.lines.empty());
}

TEST(InternetSend, NothingWhileTheSocketIsClosedAndAWarningWhenTheSendFails) {
    InternetRig r;
    r.udp.bound = false;
    // Asks for both servers, yet the closed socket ends the call before the lamp is lit or a
    // warning logged.
    r.bearer.sendInternet({0x00}, true);
    EXPECT_TRUE(r.udp.sent.empty());
    EXPECT_TRUE(r.window.tx.empty());
    EXPECT_TRUE(r.log.lines.empty());

    r.udp.bound = true;
    r.udp.failSends = true;
    r.bearer.sendInternet({0x00}, false);
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"<WARNING> Can't send using Internet"});
    EXPECT_EQ(r.window.tx.size(), 1u);  // lit for the attempt all the same
}

TEST(InternetSend, ASecondCopyGoesToAPreviousServerThatIsSetAndDiffers) {
    // `both` is the second argument of the send, and `hosts` lists the expected destinations in
    // sending order, the current server first.
    struct Case {
        std::int16_t prev[4];
        bool both;
        std::vector<std::string> hosts;
    };
    const Case cases[] = {
        {{127, 0, 0, 2}, true, {"127.0.0.1", "127.0.0.2"}},
        {{127, 0, 0, 2}, false, {"127.0.0.1"}},
        {{127, 0, 0, 1}, true, {"127.0.0.1"}},  // the same address: one datagram
        {{0, 0, 0, 0}, true, {"127.0.0.1"}},    // no previous server: no copy to 0.0.0.0
        {{0, 0, 0, 2}, true, {"127.0.0.1"}},    // a first octet of 0 means none
    };
    for (const Case& c : cases) {
        InternetRig r;
        r.settings.cdpdPacketize = true;
        r.previous(c.prev[0], c.prev[1], c.prev[2], c.prev[3]);
        r.bearer.sendInternet({0x24, 0x01}, c.both);
        std::vector<std::string> hosts;
        for (const auto& s : r.udp.sent) {
            hosts.push_back(s.host);
            EXPECT_EQ(s.port, 4004);
            // Both copies must be byte for byte the same and go to the one transmit port; the
            // settings hold no separate port for the previous server.
            EXPECT_EQ(s.data, r.udp.sent[0].data);
        }
        EXPECT_EQ(hosts, c.hosts) << c.prev[0] << "." << c.prev[3] << " both " << c.both;
        // The lamp is lit once per send, not per datagram, so two copies still count as one.
        EXPECT_EQ(r.window.tx.size(), 1u);
    }
}

// ---- receiving -------------------------------------------------------------------------------------------

TEST(InternetReceive, TheSenderTableDecidesWhatReachesTheParser) {
    const Bytes frameSet{0xB2, 0xFF};
    const Bytes text = unframed(0xFE, kUnit, {0x41, 0x42});
    // In each expected call the last value is true when the sender matched the previous server
    // only. The server is compared first, so when both addresses are equal the call carries false.
    // A framed datagram reaches the parser as the bare frame set, an unframed one with its kind
    // byte and ID still on it.
    struct Case {
        const char* what;
        std::int16_t prev[4];
        std::string sender;
        Bytes datagram;
        std::vector<test::RecordingParser::Call> expected;
    };
    const std::vector<Case> cases = {
        {"framed from the server",
         {0, 0, 0, 0},
         "127.0.0.1",
         framed(kUnit, frameSet),
         {{"Internet", frameSet, false}}},
        {"framed from the previous server",
         {127, 0, 0, 2},
         "127.0.0.2",
         framed(kUnit, frameSet),
         {{"Internet", frameSet, true}}},
        {"unframed FE from the server, whole",
         {127, 0, 0, 2},
         "127.0.0.1",
         text,
         {{"Internet", text, false}}},
        {"unframed FC from the server, whole",
         {0, 0, 0, 0},
         "127.0.0.1",
         unframed(0xFC, kUnit, {0x07}),
         {{"Internet", unframed(0xFC, kUnit, {0x07}), false}}},
        {"unframed FE from the previous server", {127, 0, 0, 2}, "127.0.0.2", text, {}},
        {"unframed FC from the previous server", {127, 0, 0, 2}, "127.0.0.2", unframed(0xFC, kUnit, {}), {}},
        {"a stranger", {127, 0, 0, 2}, "127.0.0.3", framed(kUnit, frameSet), {}},
        {"a stranger's unframed", {127, 0, 0, 2}, "127.0.0.3", text, {}},
        {"previous address with first octet 0", {0, 0, 0, 2}, "0.0.0.2", framed(kUnit, frameSet), {}},
        {"server and previous the same",
         {127, 0, 0, 1},
         "127.0.0.1",
         framed(kUnit, frameSet),
         {{"Internet", frameSet, false}}},
        {"an address that only begins like the server's",
         {0, 0, 0, 0},
         "127.0.0.10",
         framed(kUnit, frameSet),
         {}},
        {"an empty datagram", {0, 0, 0, 0}, "127.0.0.1", {}, {}},
        // Settings out of the octet range are matched as written, as they are sent to.
        {"a previous address out of range",
         {-32768, 300, 0, 32767},
         "-32768.300.0.32767",
         framed(kUnit, frameSet),
         {{"Internet", frameSet, true}}},
        {"the previous address with a byte more", {-32768, 300, 0, 32767}, "-32768.300.0.327670",
         framed(kUnit, frameSet), {}},
    };
    for (const Case& c : cases) {
        InternetRig r;
        r.previous(c.prev[0], c.prev[1], c.prev[2], c.prev[3]);
        r.bearer.IPData(c.datagram, c.sender);
        EXPECT_EQ(r.parser.calls, c.expected) << c.what;
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty log.
        EXPECT_TRUE(r.log.lines.empty()) << c.what << ": " << r.log.lines.front();
    }
}

TEST(InternetReceive, BadChecksumAndAnotherUnitsIdAreLoggedWithTheSender) {
    InternetRig r;
    r.previous(127, 0, 0, 2);
    Bytes bad = framed(kUnit, {0x32, 0x01, 0x40});
    // Byte 5 is the second byte of the frame set, after the flag, three ID bytes and 32. It turns
    // from 01 to 11, which is no flag byte, so the frame keeps its bounds and only the checksum
    // fails.
    bad[5] ^= 0x10;
    r.bearer.IPData(bad, "127.0.0.2");
    // This frame's checksum is good, so it gets as far as the ID comparison and is refused there.
    r.bearer.IPData(framed(kOther, {0x32, 0x01, 0x40}), "127.0.0.1");
    EXPECT_EQ(r.log.lines, (std::vector<std::string>{"<RX> Internet [127.0.0.2] Bad Checksum",
                                                     "<RX> Internet [127.0.0.1] Incorrect ID (1.2.3)"}));
    EXPECT_TRUE(r.parser.calls.empty());
    // Both leave the decoder ready: the next frame decodes.
    r.bearer.IPData(framed(kUnit, {0xFF}), "127.0.0.1");
    ASSERT_EQ(r.parser.calls.size(), 1u);
    EXPECT_EQ(r.parser.calls[0].data, Bytes{0xFF});
}

// Packetize chooses the form of what is sent and has no say in receiving: without a flag, a
// server's frame set does not reach the parser.
TEST(InternetReceive, ServerFramesAreDecodedOnlyInFramedFormWhateverPacketizeSays) {
    InternetRig r;                                                  // Packetize off
    r.bearer.IPData(deviceIdEnvelope(kUnit, {0xB2}), "127.0.0.1");  // a plain envelope: no flag, no frame
    EXPECT_TRUE(r.parser.calls.empty());
    r.bearer.IPData(framed(kUnit, {0xB2}), "127.0.0.1");
    ASSERT_EQ(r.parser.calls.size(), 1u);
    EXPECT_EQ(r.parser.calls[0].data, Bytes{0xB2});
    // The plain envelope's 4 bytes before the flag never made a good frame: dropped as short.
    EXPECT_TRUE(r.log.lines.empty());
}

TEST(InternetReceive, SeveralFramesInOneDatagramAndOneFrameOverTwo) {
    InternetRig r;
    // The end flag of the first frame and the start flag of the second stand side by side; the
    // empty stretch between them must give neither a call nor a log line.
    Bytes two = concat(framed(kUnit, {0xB2}), framed(kUnit, {0x32, 0x01, 0x40}));
    r.bearer.IPData(two, "127.0.0.1");
    ASSERT_EQ(r.parser.calls.size(), 2u);
    EXPECT_EQ(r.parser.calls[1].data, (Bytes{0x32, 0x01, 0x40}));

    const Bytes frame = framed(kUnit, {0x72, 0x03, 0x40, 0x41, 0x42});
    // The first part is C0 01 C8 07 72, cut just after the first byte of the frame set. The
    // decoder has to keep it until the next call.
    r.bearer.IPData(Bytes(frame.begin(), frame.begin() + 5), "127.0.0.1");
    EXPECT_EQ(r.parser.calls.size(), 2u);
    r.bearer.IPData(Bytes(frame.begin() + 5, frame.end()), "127.0.0.1");
    ASSERT_EQ(r.parser.calls.size(), 3u);
    EXPECT_EQ(r.parser.calls[2].data, (Bytes{0x72, 0x03, 0x40, 0x41, 0x42}));
    EXPECT_TRUE(r.log.lines.empty());
}

TEST(InternetReceive, AnUnframedLookingDatagramOfAnotherUnitFeedsTheFrameDecoder) {
    InternetRig r;
    // FE with another unit's ID and no flag: its 7 bytes wait in the frame buffer...
    r.bearer.IPData(unframed(0xFE, kOther, {0x41, 0x42, 0x43}), "127.0.0.1");
    EXPECT_TRUE(r.parser.calls.empty());
    // With the unit's own ID the same datagram would have gone to the parser whole. The ID
    // decides, not the FE alone.
    EXPECT_EQ(r.bearer.rxState().frameBuffer().size(), 7u);
    // ...until the next flag, where they are a bad checksum; the frame that flag opens decodes normally.
    r.bearer.IPData(framed(kUnit, {0xFF}), "127.0.0.1");
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"<RX> Internet [127.0.0.1] Bad Checksum"});
    ASSERT_EQ(r.parser.calls.size(), 1u);
    EXPECT_EQ(r.parser.calls[0].data, Bytes{0xFF});
}

TEST(InternetReceive, AFrameThatNeverEndsIsBoundedAndReportedOnce) {
    InternetRig r;
    // 3 datagrams of 2000 bytes after a flag, no end flag: past 4096 the bytes are thrown away.
    Bytes start{kSlipFlag};
    r.bearer.IPData(start, "127.0.0.1");
    for (int i = 0; i < 3; ++i)
        r.bearer.IPData(Bytes(2000, 0x41), "127.0.0.1");
    // Two datagrams make 4000 bytes and still fit; the third would make 6000 and crosses the
    // limit.
    EXPECT_LE(r.bearer.rxState().frameBuffer().size(), InternetBearer::kFrameBufferLimit);
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"<RX> Internet [127.0.0.1] Frame too long"});
    r.bearer.IPData(framed(kUnit, {0xB2}), "127.0.0.1");
    ASSERT_EQ(r.parser.calls.size(), 1u);
    // The flag that opens the good frame also ends the discarding, and the abandoned bytes must
    // not add a checksum error to the one line already logged.
    EXPECT_EQ(r.log.lines.size(), 1u);
}

TEST(InternetReceive, SocketErrorsAreWarnings) {
    InternetRig r;
    r.udp.onError("Connection refused");
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"<WARNING> Internet connection (Connection refused)"});
    // An error from the socket is only logged; it does not mark the link as failed.
    EXPECT_EQ(r.link.linkOk, 1);
}

// ---- keep-alive ------------------------------------------------------------------------------------------

TEST(InternetKeepAlive, PingsAfterCheckSecondsOfSilenceAndNotBefore) {
    InternetRig r;
    r.settings.ipCheck = 60;
    r.link.lastKeepAlive = 1000;
    int tick = 0;  // 200 ms ticks from 1000 s after midnight
    auto tickFor = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            // Worked out from the tick count instead of added up in a float, so rounding errors
            // can't pile up and shift the 60 s edge by a tick.
            r.clock.seconds = static_cast<float>(1000.0 + 0.2 * ++tick);
            r.bearer.keepAlive();
        }
    };
    tickFor(299);  // 59.8 s
    EXPECT_TRUE(r.udp.sent.empty());
    tickFor(1);
    ASSERT_EQ(r.udp.sent.size(), 1u);
    // A ping is an ordinary send whose frame set is the single byte 00.
    EXPECT_EQ(r.udp.sent[0].data, (Bytes{0x01, 0xC8, 0x07, 0x00}));
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"<TX> Internet - Keep Alive Ping"});
    // The ping stamps the time itself; otherwise the next tick would ping again.
    EXPECT_FLOAT_EQ(r.link.lastKeepAlive, 1060.0f);
    // Traffic stamps the time (the scheduler and the parser do): the next ping waits 60 s from there.
    tickFor(150);
    // The clock stands at 1090 here. Without this stamp the next ping would come at 1120; with it,
    // at 1150.
    r.link.lastKeepAlive = r.clock.seconds;
    tickFor(299);
    EXPECT_EQ(r.udp.sent.size(), 1u);
    tickFor(1);
    EXPECT_EQ(r.udp.sent.size(), 2u);
}

TEST(InternetKeepAlive, MeasuredAcrossMidnight) {
    InternetRig r;
    r.settings.ipCheck = 60;
    // 20 s before midnight. After 59 s the clock reads 39, and 39 - 86380 + 86400 = 59 is still
    // too short; one second more makes 60.
    r.clock.seconds = 86380;
    r.link.lastKeepAlive = 86380;
    r.clock.advance(59);  // 00:00:39
    r.bearer.keepAlive();
    EXPECT_TRUE(r.udp.sent.empty());
    r.clock.advance(1);
    r.bearer.keepAlive();
    EXPECT_EQ(r.udp.sent.size(), 1u);
}

TEST(InternetKeepAlive, OnlyWhileReadyAvailableWorkingAndNotAt64800) {
    struct Case {
        const char* what;
        std::int32_t state, available, linkOk, ipCheck;
        bool pings;
    };
    const Case cases[] = {
        {"ready", 23, 1, 1, 60, true},          {"not bound", 0, 1, 1, 60, false},
        {"not available", 23, 0, 1, 60, false}, {"failed: the scheduler probes instead", 23, 1, 2, 60, false},
        {"64799", 23, 1, 1, 64799, true},       {"switched off", 23, 1, 1, 64800, false},
    };
    for (const Case& c : cases) {
        InternetRig r;
        r.link.state = c.state, r.link.available = c.available, r.link.linkOk = c.linkOk;
        r.settings.ipCheck = c.ipCheck;
        r.clock.seconds = 0;
        r.link.lastKeepAlive = 0;
        // A whole day of silence in 10-second steps.
        int pings = 0;
        // 8640 steps of 10 s are 86400 s. A check time of 64799 is passed at step 6480, when the
        // silence is 64800 s; the 64800 row sees the same silence and must stay quiet, so that
        // value means off and not a long wait.
        for (int i = 0; i < 8640; ++i) {
            r.clock.advance(10);
            r.bearer.keepAlive();
            pings = static_cast<int>(r.udp.sent.size());
            if (pings > 0) break;
        }
        EXPECT_EQ(pings > 0, c.pings) << c.what;
    }
}

// ---- over real UDP on loopback -----------------------------------------------------------------------

quint16 freePort() {
    QUdpSocket probe;
    probe.bind(QHostAddress("127.0.0.1"), 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}

// The source address is what matters here, so the socket binds to it with any port. A failed
// ASSERT_TRUE leaves only this helper; the calling test goes on.
void sendFrom(const char* address, const Bytes& data, quint16 port) {
    QUdpSocket s;
    ASSERT_TRUE(s.bind(QHostAddress(address), 0));
    s.writeDatagram(reinterpret_cast<const char*>(data.data()), qint64(data.size()),
                    QHostAddress("127.0.0.1"), port);
    s.waitForBytesWritten(1000);
}

struct LoopbackRig {
    Settings settings;
    test::RecordingLog log;
    test::FakeClock clock;
    test::FixedZone zone{test::centralEurope()};
    TimeHelpers time{clock, zone, log};
    QtUdpSocket winsock3;
    LinkRecord link;
    test::LampWindow window;
    test::RecordingParser parser;
    InternetBearer bearer{settings, log, time, winsock3, link, window, parser};
    quint16 unitPort = 0;

    LoopbackRig() {
        settings.deviceID = kUnit;
        settings.ipAddress1 = 127, settings.ipAddress4 = 1;
        settings.prevAddress1 = 127, settings.prevAddress4 = 2;
        settings.cdpdPacketize = true;
        // Tries again with a new port when the probed one was taken meanwhile. After five failures
        // unitPort stays 0, which each test checks first.
        for (int attempt = 0; attempt < 5 && unitPort == 0; ++attempt) {
            std::string error;
            quint16 p = freePort();
            if (winsock3.bind(p, error) == UdpSocket::BindResult::Ok) unitPort = p;
        }
    }
};

TEST(InternetOverLoopback, SendersAreToldApartByTheirAddresses) {
    LoopbackRig r;
    ASSERT_NE(r.unitPort, 0);
    sendFrom("127.0.0.3", framed(kUnit, {0x01}), r.unitPort);  // a stranger
    sendFrom("127.0.0.2", framed(kUnit, {0x02}), r.unitPort);  // the previous server
    const Bytes frame = framed(kUnit, {0x32, 0x02, 0x40, 0x41});
    // Cut after C0 01 C8 07. Each call opens its own socket, so the halves may come from different
    // source ports; they still join because senders are matched by address alone.
    sendFrom("127.0.0.1", Bytes(frame.begin(), frame.begin() + 4), r.unitPort);  // the server, in two
    sendFrom("127.0.0.1", Bytes(frame.begin() + 4, frame.end()), r.unitPort);
    // Waits by running the event loop, which the Qt socket needs to report arrivals.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.parser.calls.size() >= 2; }, 5000));
    QTest::qWait(50);  // anything late would show now
    EXPECT_EQ(r.parser.calls,
              (std::vector<test::RecordingParser::Call>{{"Internet", {0x02}, true},
                                                        {"Internet", {0x32, 0x02, 0x40, 0x41}, false}}));
    EXPECT_TRUE(r.log.lines.empty());
}

TEST(InternetOverLoopback, TheReplyToAServerAddressMessageReachesBothServers) {
    LoopbackRig r;
    ASSERT_NE(r.unitPort, 0);
    QUdpSocket server, previous;
    ASSERT_TRUE(server.bind(QHostAddress("127.0.0.1"), 0, QAbstractSocket::DontShareAddress));
    // Takes the same port number as the first server, since the bearer sends both copies to one
    // transmit port; the differing addresses allow it.
    ASSERT_TRUE(
        previous.bind(QHostAddress("127.0.0.2"), server.localPort(), QAbstractSocket::DontShareAddress));
    r.settings.cdpdTransmitPort = server.localPort();
    r.bearer.sendInternet({0x72, 0x01, 0x24}, true);
    const Bytes expected = framed(kUnit, {0x72, 0x01, 0x24});
    for (QUdpSocket* s : {&server, &previous}) {
        ASSERT_TRUE(s->waitForReadyRead(5000));
        QNetworkDatagram d = s->receiveDatagram();
        const QByteArray payload = d.data();
        EXPECT_EQ(Bytes(payload.begin(), payload.end()), expected);
        EXPECT_EQ(d.senderPort(), r.unitPort);  // sent from the bound socket
    }
}

}  // namespace
}  // namespace tarvik
