// The simulator's own codecs: header bits, CRC, device-ID envelope, framed and unframed datagrams.
#include <gtest/gtest.h>

#include "dispatch/framing.h"
#include "dispatch/header.h"
#include "simtest.h"

namespace dispatchsim {
namespace {

// Checks the codecs from the inside out: checksum, header byte, device ID and envelope, then
// framing with its escapes, unframed datagrams and hex text. Expected bytes are written as hex
// literals, and several come from python3-crcmod or were worked out by hand, so encoder and
// decoder are not just tested against each other. hex() dereferences the parse result unchecked,
// so its literals must be valid.
Bytes hex(const char* text) {
    return *fromHex(text);
}

TEST(SimCrc, MatchesThePublishedCheckValueAndCrcmod) {
    EXPECT_EQ(crc16(bytesOf("123456789")), 0xE5CC);
    // With no input the result is the preset itself.
    EXPECT_EQ(crc16({}), 0x1D0F);
    EXPECT_EQ(crc16(bytesOf("123456789"), 0), 0x31C3);  // the same polynomial from preset 0

    // The generated inputs start from a fixed seed, so a failure repeats with the same bytes on
    // the next run.
    std::vector<Bytes> inputs{{}, bytesOf("123456789"), {0x00}, {0xFF}, {0xC0, 0xDB, 0x05, 0x00}};
    std::uint32_t seed = 12345;
    for (int len : {1, 2, 3, 7, 64, 255, 256, 1023}) {
        Bytes b;
        for (int i = 0; i < len; ++i) {
            // Unsigned arithmetic wraps by definition. Bits 16 to 23 are used because the low bits
            // of such a generator repeat after a short period.
            seed = seed * 1103515245u + 12345u;
            b.push_back(static_cast<std::uint8_t>(seed >> 16));
        }
        inputs.push_back(b);
    }
    std::vector<unsigned> expected = test::crcmodAugCcitt(inputs);
    // Has to stop the test: the loop below indexes expected by the size of inputs.
    ASSERT_EQ(expected.size(), inputs.size()) << "/usr/bin/python3 with python3-crcmod is needed";
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(crc16(inputs[i]), expected[i]) << "input " << toHex(inputs[i]);
}

TEST(SimHeader, PacksAndUnpacksEveryByte) {
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(Header::unpack(static_cast<std::uint8_t>(v)).pack(), v);
    Header reset = Header::unpack(0x70);
    EXPECT_TRUE(reset.first && reset.last && reset.fromUnit);
    EXPECT_FALSE(reset.ack || reset.altBit || reset.toggle);
    EXPECT_EQ(reset.seq, 0);
    // 0x36 is 0011 0110: bits 5 and 4 are first and last, bits 3 and 2 hold sequence 1, and bit 1
    // is the alternating bit.
    Header h = Header::unpack(0x36);
    EXPECT_EQ(h.seq, 1);
    EXPECT_TRUE(h.first && h.last && h.altBit);
    EXPECT_FALSE(h.fromUnit || h.toggle);
}

TEST(SimHeader, AcknowledgementBytesOfBothSides) {
    // The unit acknowledges by setting the top two bits: 0x36 | 0xC0 = 0xF6.
    EXPECT_EQ(unitAckFor(0x36), 0xF6);
    EXPECT_EQ(unitAckFor(0x3C), 0xFC);  // equal to a special server byte, and still an acknowledgement
    EXPECT_EQ(unitAckFor(0x3F), 0xFF);
    // The server sets bit 7 and clears bit 6, keeping the low six bits: 0x76 becomes 0xB6.
    EXPECT_EQ(serverAckFor(0x76), 0xB6);
    EXPECT_EQ(serverAckFor(0x72), 0xB2);
    // A server acknowledgement never reaches the special bytes 252..255: bit 6 is always clear.
    for (int v = 0x40; v < 0x80; ++v)
        EXPECT_LT(serverAckFor(static_cast<std::uint8_t>(v)), 0xC0);
}

TEST(SimDeviceId, TextAndEnvelope) {
    // Each part is one byte, the first part highest: 1, 200, 7 are 0x01, 0xC8, 0x07.
    EXPECT_EQ(parseDeviceId("1.200.7"), 0x01C807u);
    EXPECT_EQ(parseDeviceId("255.255.255"), 0xFFFFFFu);
    EXPECT_EQ(parseDeviceId("0.0.0"), 0u);
    for (const char* bad : {"", "1.2", "1..2", "256.0.0", "1.2.3.4", "a.b.c", "1.2.-3", "1.2.3 "})
        EXPECT_FALSE(parseDeviceId(bad)) << bad;
    EXPECT_EQ(deviceIdText(0x01C807), "1.200.7");
    EXPECT_EQ(envelope(0x01C807, {0x00}), hex("01c80700"));
    auto opened = openEnvelope(hex("01c8074142"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->deviceId, 0x01C807u);
    EXPECT_EQ(opened->payload, hex("4142"));
    // Two bytes cannot hold the three-byte ID.
    EXPECT_FALSE(openEnvelope(hex("01c8")));
}

// Known answers: CRCs from python3-crcmod, stuffing done by hand.
TEST(SimFraming, EncodesTheKnownFrames) {
    struct Case {
        const char* envelope;
        const char* frame;
        const char* why;
    };
    // Escaping turns c0 into db dc and db into db dd. It runs after the checksum is appended, so
    // CRC bytes are escaped too.
    const Case cases[] = {
        {"c0db0500", "c0 dbdc dbdd 05 00 d724 c0", "ID 192.219.5: both ID bytes escaped"},
        {"01c80705", "c0 01c807 05 3e dbdc c0", "CRC 0x3EC0: low CRC byte escaped"},
        {"01c80729", "c0 01c807 29 dbdd 2e c0", "CRC 0xDB2E: high CRC byte escaped"},
    };
    for (const Case& c : cases) {
        Bytes frame = frameWithCrc(hex(c.envelope));
        EXPECT_EQ(toHex(frame), toHex(hex(c.frame))) << c.why;
        FrameDecoder decoder;
        auto spans = decoder.feed(frame);
        ASSERT_EQ(spans.size(), 1u) << c.why;
        EXPECT_EQ(spans[0].outcome, FrameDecoder::Outcome::Good) << c.why;
        EXPECT_EQ(spans[0].content, hex(c.envelope)) << c.why;
    }
}

// One decoder serves all the steps, so each starts in the state the previous one left; reordering
// them can change the results.
TEST(SimFraming, DecoderOutcomes) {
    FrameDecoder decoder;
    // Bytes before the first flag never form a frame.
    auto spans = decoder.feed(hex("01c807 00 d724 c0"));
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].outcome, FrameDecoder::Outcome::Unsynced);

    // Two frames back to back, touching flags: two frames, the empty span between them is not reported.
    Bytes a = frameWithCrc(hex("01c80700")), b = frameWithCrc(hex("01c8074142"));
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    spans = decoder.feed(both);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].content, hex("01c80700"));  // the keep-alive: 6 bytes between the flags, good
    // Three ID bytes, one of payload and two of CRC.
    EXPECT_EQ(spans[0].raw, 6u);
    EXPECT_EQ(spans[1].content, hex("01c8074142"));
    EXPECT_FALSE(decoder.midFrame());

    // A corrupted byte: bad checksum.
    Bytes bad = a;
    // Index 4 is the payload byte, after the flag and the ID. It turns from 00 to 01, which is
    // neither flag nor escape, so only the checksum can fail.
    bad[4] ^= 0x01;
    spans = decoder.feed(bad);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].outcome, FrameDecoder::Outcome::BadChecksum);

    // Too short, bad escape, escape directly before a flag.
    spans = decoder.feed(hex("c0 0102 c0 c0 01db41020304 c0 c0 0102030405db c0"));
    // Each bad span ends at its flag and the next is judged afresh. In the second, db is followed
    // by 41, which is no valid escape.
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].outcome, FrameDecoder::Outcome::TooShort);
    EXPECT_EQ(spans[1].outcome, FrameDecoder::Outcome::BadEscape);
    EXPECT_EQ(spans[2].outcome, FrameDecoder::Outcome::BadEscape);

    // A frame split over two feeds is one frame.
    Bytes split = frameWithCrc(hex("c0db0500"));
    // The cut falls after c0 db dc, between two escape pairs.
    Bytes first(split.begin(), split.begin() + 3), second(split.begin() + 3, split.end());
    EXPECT_TRUE(decoder.feed(first).empty());
    EXPECT_TRUE(decoder.midFrame());
    spans = decoder.feed(second);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].outcome, FrameDecoder::Outcome::Good);
    EXPECT_EQ(spans[0].content, hex("c0db0500"));
}

TEST(SimFraming, UnframedServerDatagrams) {
    // Kind byte, ID and payload follow each other directly, without flags, escapes or CRC.
    EXPECT_EQ(unframedDatagram(0xFE, 0x01C807, hex("616263")), hex("fe01c807616263"));
    EXPECT_EQ(unframedDatagram(0xFC, 0xFFFFFF, {}), hex("fcffffff"));
}

TEST(SimBytes, HexText) {
    EXPECT_EQ(fromHex("0x01 c8:07-FF"), hex("01c807ff"));
    // A separator alone is valid and gives no bytes, which differs from the empty optional of a
    // failed parse.
    EXPECT_EQ(fromHex("-"), Bytes{});
    EXPECT_EQ(fromHex(""), Bytes{});
    EXPECT_FALSE(fromHex("0"));
    // A separator may not split the two digits of a byte, even though their number is even.
    EXPECT_FALSE(fromHex("0 1"));
    EXPECT_FALSE(fromHex("zz"));
    // Each byte that cannot be printed becomes one dot, so the length is kept.
    EXPECT_EQ(printable(hex("48690d0aff")), "Hi...");
}

}  // namespace
}  // namespace dispatchsim
