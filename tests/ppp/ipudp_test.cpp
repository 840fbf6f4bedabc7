/*
 * Checks the IPv4 and UDP layer of the Globalstar link in both directions. On sending, a frame set
 * gets the unit's three-byte ID in front and becomes a datagram, which a recording output
 * captures. On receiving, a datagram has to pass the header, length, checksum, sender and port
 * checks before its payload is taken as SLIP frames or an unframed reply and reaches a recording
 * parser. The fixture's settings decide which servers and port are accepted, so tests change them
 * before they hand in a datagram. Refusals are checked through the exact log lines, or through
 * silence where none is due.
 */
#include "bearers/globalstar/ppp/ipudp.h"

#include <gtest/gtest.h>

#include "../bearers/bearerfakes.h"
#include "bearers/slip.h"
#include "pppfixture.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

using test::hex;
using test::hexOf;

// As three bytes, high byte first, this is 01 C8 07, the form in which the ID precedes a payload.
constexpr std::int32_t kUnit = 1 * 65536 + 200 * 256 + 7;  // 1.200.7
// Total length 0x20 = 32: 20 bytes of IP header, 8 of UDP header and the payload 01 C8 07 00. The
// ports are 0E 20 = 3616 to 0E 1F = 3615, and the UDP length 0C counts its own header, 8 + 4 = 12.
const char* kKeepAlive =
    "45 00 00 20 00 00 40 00 80 11 E6 C7 0A 00 00 05 0A 00 00 01 0E 20 0E 1F 00 0C C6 C9 01 C8 07 00";

// The object under test is declared last because it is built from the other members, which have to
// exist first. It is also built before the constructor body fills in the settings, so the tests
// depend on it seeing later changes to them.
class GlobalstarUdp : public ::testing::Test {
protected:
    GlobalstarUdp() {
        settings.deviceID = kUnit;
        server(10, 0, 0, 1);
        settings.gsReceivePort = 3616;
        settings.gsTransmitPort = 3615;
        ipAccm.fill(true);
    }
    void server(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
        settings.gsAddress1 = a, settings.gsAddress2 = b, settings.gsAddress3 = c, settings.gsAddress4 = d;
    }
    // A first octet of 0 means that there is no previous server, whatever the other three hold.
    void previous(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
        settings.gsPrevAddress1 = a, settings.gsPrevAddress2 = b, settings.gsPrevAddress3 = c,
        settings.gsPrevAddress4 = d;
    }
    // A datagram from `from` to the unit's receive port.
    Bytes fromServer(const Bytes& payload, Ipv4Address from = {10, 0, 0, 1}, std::uint16_t port = 3616) {
        // The ports mirror the unit's own: the server sends from 3615, where the unit transmits
        // to, and `port` is the destination compared with the unit's receive port.
        return udpDatagram(from, {10, 0, 0, 5}, 3615, port, 77, payload);
    }

    Settings settings;
    test::RecordingOutput out;
    EscapeMap ipAccm{};
    Ipv4Address localIP{10, 0, 0, 5};
    test::RecordingParser parser;
    test::RecordingLog log;
    GlobalstarIp ip{settings, out, ipAccm, localIP, parser, log};
};

TEST_F(GlobalstarUdp, TheKeepAliveDatagramByteForByte) {
    ip.SendGlobalstar(Bytes{0x00}, {10, 0, 0, 1}, 3616, 3615);
    ip.SendGlobalstar(Bytes{0x00}, {10, 0, 0, 1}, 3616, 3615);
    ASSERT_EQ(out.sent.size(), 2u);
    EXPECT_EQ(hexOf(out.sent[0].payload), kKeepAlive);
    EXPECT_EQ(out.sent[0].protocol, kProtocolIp);
    EXPECT_TRUE(out.sent[0].allEscaped);                                      // the IP map as it stands
    EXPECT_EQ(hexOf(std::span(out.sent[1].payload).subspan(4, 2)), "00 01");  // the next identification
    // The identification is a 16-bit field: 65535 is still sent, and the next value wraps to 0
    // instead of overflowing.
    ip.ipIdentification = 65535;
    ip.SendGlobalstar(Bytes{0x00}, {10, 0, 0, 1}, 3616, 3615);
    EXPECT_EQ(ip.ipIdentification, 0);
}

TEST_F(GlobalstarUdp, TsharkFindsBothChecksumsGood) {
    std::vector<Bytes> datagrams{hex(kKeepAlive)};
    Bytes odd(1001);  // an odd length: the last byte is the high byte of a word
    for (std::size_t i = 0; i < odd.size(); ++i)
        odd[i] = static_cast<std::uint8_t>(i * 131 + 7);
    ip.SendGlobalstar(odd, {192, 0, 2, 200}, 3616, 3615);
    // Six bytes with the ID and the UDP header make 6 + 3 + 8 = 17, an odd length, so the checksum
    // has to pad the last byte. The large address, port and payload bytes force carries that must
    // be folded back in.
    ip.SendGlobalstar(hex("FF FF FF FF FF FF"), {255, 255, 255, 255}, 65535, 1);
    datagrams.push_back(out.sent[0].payload);
    datagrams.push_back(out.sent[1].payload);
    Bytes bad = hex(kKeepAlive);
    // The UDP checksum is at bytes 6 and 7 of the UDP header, which starts at 20.
    bad[26] = bad[27] = 0;  // no exemption for a zero UDP checksum
    datagrams.push_back(bad);
    const auto lines = test::tsharkIp(datagrams, {"ip.checksum.status", "udp.checksum.status", "udp.length"});
    // Has to stop the test here, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 4u) << "tshark did not run";
    EXPECT_EQ(lines[0], "1,1,12");  // 1 = good
    EXPECT_EQ(lines[1], "1,1,1012");
    EXPECT_EQ(lines[2], "1,1,17");
    EXPECT_EQ(lines[3], "1,3,12");  // 3 = not present: tshark exempts a zero UDP checksum, the unit does not
}

TEST_F(GlobalstarUdp, ValuesThatDoNotFitSendNothing) {
    ip.SendGlobalstar(Bytes{0x00}, {10, 0, 0, 256}, 3616, 3615);
    ip.SendGlobalstar(Bytes{0x00}, {10, 0, 0, 1}, 65536, 3615);
    // One byte too many: 65505 + 3 for the ID + 8 + 20 = 65536, while the total length field ends
    // at 65535.
    ip.SendGlobalstar(Bytes(65535 - 30, 0x00), {10, 0, 0, 1}, 3616, 3615);
    EXPECT_TRUE(out.sent.empty());
    EXPECT_EQ(log.lines, std::vector<std::string>(3, "<ERROR> SendGlobalstar (Overflow)"));
    // A refused datagram uses up no identification.
    EXPECT_EQ(ip.ipIdentification, 0);
}

// Puts the ID in front, high byte first, and frames the result: kUnit with 81 41 42 is framed as
// 01 C8 07 81 41 42.
Bytes slipFramed(std::int32_t id, const Bytes& frameSet) {
    Bytes env{static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>((id >> 8) & 0xFF),
              static_cast<std::uint8_t>(id & 0xFF)};
    env.insert(env.end(), frameSet.begin(), frameSet.end());
    return slipFrame(env);
}

// Fixes the IPv4 header checksum after a test changed the header.
Bytes reheader(Bytes d) {
    // The low four bits count 32-bit words, so 0x45 gives 20 bytes. The limit in the sum below
    // keeps a header length larger than the datagram from reading past its end.
    const std::size_t hl = std::size_t(d[0] & 15) * 4;
    // The checksum field counts as zero while the sum is formed. Without a renewed checksum, a row
    // that alters the header could be refused for that instead of for the fault it is about.
    d[10] = d[11] = 0;
    const std::uint16_t sum = 0xFFFF - checksumFold(checksumAdd(std::span(d).first(std::min(hl, d.size()))));
    d[10] = sum >> 8;
    d[11] = sum & 0xFF;
    return d;
}

TEST_F(GlobalstarUdp, ReceivedDatagrams) {
    previous(10, 0, 0, 9);
    const Bytes frames = slipFramed(kUnit, hex("81 41 42"));
    const Bytes good = fromServer(frames);
    using Calls = std::vector<test::RecordingParser::Call>;
    // Both lists are compared whole, so an empty one demands silence or no call. The last value of
    // a call is true for a frame set from the previous server and false for one from the current
    // server.
    struct Row {
        const char* what;
        Bytes datagram;
        std::vector<std::string> log;
        Calls calls;
    } rows[] = {
        {"the server's frame set", good, {}, {{"GS", hex("81 41 42"), false}}},
        {"the previous server's frame set",
         fromServer(frames, {10, 0, 0, 9}),
         {},
         {{"GS", hex("81 41 42"), true}}},
        {"the server's unframed file-transfer reply, whole",
         fromServer(hex("FC 01 C8 07 05 06")),
         {},
         {{"GS", hex("FC 01 C8 07 05 06"), false}}},
        {"the previous server's unframed reply is dropped",
         fromServer(hex("FE 01 C8 07 05"), {10, 0, 0, 9}),
         {},
         {}},
        {"an unframed reply for another unit goes to the SLIP decoder",
         fromServer(hex("FE 01 C8 08 05")),
         {},
         {}},
        {"two frames in one datagram",
         fromServer([&] {
             Bytes two = frames;
             const Bytes second = slipFramed(kUnit, hex("82"));
             two.insert(two.end(), second.begin(), second.end());
             return two;
         }()),
         {},
         {{"GS", hex("81 41 42"), false}, {"GS", hex("82"), false}}},
        {"another unit's ID",
         fromServer(slipFramed(kUnit + 1, hex("81"))),
         {"<RX> Globalstar - Incorrect ID (1.200.8)"},
         {}},
        {"a bad CRC",
         fromServer([&] {
             Bytes f = frames;
             // Damaged before the datagram is built around it, so the UDP checksum is correct and
             // the frame's own CRC has to catch the error.
             f[4] ^= 0x01;
             return f;
         }()),
         {"<RX> Globalstar - Bad Checksum"},
         {}},
        {"three bytes, no flag", fromServer(hex("01 C8 07")), {}, {}},
        {"from a stranger",
         fromServer(frames, {10, 0, 0, 7}),
         {"<RX> Globalstar - Not from Server [10.0.0.7]"},
         {}},
        {"to another port",
         fromServer(frames, {10, 0, 0, 1}, 3617),
         {"<RX> Globalstar - Invalid Port (3617)"},
         {}},
        {"a zeroed UDP checksum",
         [&] {
             Bytes d = hex(kKeepAlive);
             d[26] = d[27] = 0;
             return d;
         }(),
         {"<RX> Globalstar - Invalid UDP Checksum"},
         {}},
        {"a damaged payload byte",
         [&] {
             Bytes d = good;
             d[30] ^= 0x40;
             return d;
         }(),
         {"<RX> Globalstar - Invalid UDP Checksum"},
         {}},
        {"a damaged header byte",
         [&] {
             Bytes d = good;
             // Byte 8 is the time to live. The header checksum is deliberately left as it was.
             d[8] = 64;
             return d;
         }(),
         {"<RX> Globalstar - Invalid IP Checksum"},
         {}},
        {"a UDP length that disagrees",
         reheader([&] {
             Bytes d = good;
             // Alters the low byte of the UDP length by one. That upsets the UDP checksum too, but
             // the length is reported, so it is compared first.
             d[25] ^= 1;
             return d;
         }()),
         {"<RX> Globalstar - Invalid UDP Length"},
         {}},
        {"TCP is dropped without a word",
         reheader([&] {
             Bytes d = good;
             d[9] = 6;
             return d;
         }()),
         {},
         {}},
        {"no room for a UDP header",
         reheader(hex("45 00 00 1A 00 00 40 00 80 11 00 00 0A 00 00 01 0A 00 00 05 0E 1F 0E 20 00 06")),
         {},
         {}},
        {"version 6",
         reheader([&] {
             Bytes d = good;
             d[0] = 0x65;
             return d;
         }()),
         {"<RX> Globalstar - Invalid IP Header"},
         {}},
        {"a header length of 16",
         reheader([&] {
             Bytes d = good;
             // 4 words are 16 bytes, below the 20 an IPv4 header needs; the renewed checksum
             // leaves the length as the sole fault.
             d[0] = 0x44;
             return d;
         }()),
         {"<RX> Globalstar - Invalid IP Header"},
         {}},
        {"a header length of 0",
         [&] {
             Bytes d = good;
             // The header checksum no longer fits either, but the header is what gets reported, so
             // its length is tested before any sum is formed.
             d[0] = 0x40;
             return d;
         }(),
         {"<RX> Globalstar - Invalid IP Header"},
         {}},
        {"shorter than its total length",
         Bytes(good.begin(), good.end() - 1),
         {"<RX> Globalstar - Invalid IP Header"},
         {}},
        {"shorter than its header",
         Bytes(good.begin(), good.begin() + 12),
         {"<RX> Globalstar - Invalid IP Header"},
         {}},
        {"empty", {}, {"<RX> Globalstar - Invalid IP Header"}, {}},
        {"bytes after the total length are not read",
         [&] {
             Bytes d = good;
             // A complete, valid frame, so reading past the total length would show up as a second
             // parser call.
             const Bytes extra = slipFramed(kUnit, hex("83 66"));
             d.insert(d.end(), extra.begin(), extra.end());
             return d;
         }(),
         {},
         {{"GS", hex("81 41 42"), false}}},
    };
    for (const Row& row : rows) {
        // The recorders are emptied for each row, while the settings and the receiving object
        // carry over from one row to the next.
        log.lines.clear();
        parser.calls.clear();
        ip.receiveGlobalstarIP(row.datagram);
        EXPECT_EQ(log.lines, row.log) << row.what;
        EXPECT_EQ(parser.calls, row.calls) << row.what;
    }
}

TEST_F(GlobalstarUdp, TheKeepAliveIsAcceptedByTheUnitThatSentIt) {
    // The unit's own address and the datagram's destination port are set as server and receive
    // port, so that its own output passes the checks on receipt.
    server(10, 0, 0, 5);
    settings.gsReceivePort = 3615;
    ip.receiveGlobalstarIP(hex(kKeepAlive));
    EXPECT_TRUE(log.lines.empty());
    // The payload is 01 C8 07 00: the unit's own ID and a zero, no flag, so nothing reaches the parser.
    EXPECT_TRUE(parser.calls.empty());
}

TEST_F(GlobalstarUdp, AHeaderWithOptionsPutsUdpAfterIt) {
    const Bytes plain = fromServer(slipFramed(kUnit, hex("81 41")));
    Bytes d(plain.begin(), plain.begin() + 20);
    // The UDP checksum stays valid, because it does not cover IP options; the header checksum does
    // and is renewed below.
    d.insert(d.end(), {0x01, 0x01, 0x01, 0x00});  // four bytes of options: IHL 6
    d.insert(d.end(), plain.begin() + 20, plain.end());
    // Version 4 and 6 words, so UDP now starts at byte 24. The total length has to grow by the
    // same 4 bytes, or the end of the payload would be cut off.
    d[0] = 0x46;
    d[3] = static_cast<std::uint8_t>(d[3] + 4);
    ip.receiveGlobalstarIP(reheader(d));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(parser.calls, (std::vector<test::RecordingParser::Call>{{"GS", hex("81 41"), false}}));
}

TEST_F(GlobalstarUdp, NoPreviousServerWhileItsFirstOctetIs0) {
    previous(0, 0, 0, 9);
    // The sender matches the configured previous address in all four octets and is still refused,
    // because the leading 0 switches that server off.
    ip.receiveGlobalstarIP(fromServer(slipFramed(kUnit, hex("81")), {0, 0, 0, 9}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"<RX> Globalstar - Not from Server [0.0.0.9]"});
}

}  // namespace
}  // namespace tarvik
