// Frame-set items in both directions and the server message builders.
#include <gtest/gtest.h>

#include "dispatch/frameset.h"
#include "dispatch/messages.h"

namespace dispatchsim {
namespace {

Bytes hex(const char* text) {
    return *fromHex(text);
}

TEST(SimFrameSet, ReadsTheServerExampleFrameSet) {
    // filler; data frame 34 (seq 1, first and last, alternating bit 0) with the text message "A";
    // acknowledgement 85 of the unit's slot 1 with alternating bit 0.
    auto items = readServerFrameSet(hex("ff 34 02 40 41 85"));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, Item::Kind::Filler);
    EXPECT_EQ(items[1].kind, Item::Kind::Data);
    EXPECT_EQ(items[1].header.seq, 1);
    EXPECT_TRUE(items[1].header.first && items[1].header.last);
    EXPECT_FALSE(items[1].header.altBit || items[1].header.toggle);
    EXPECT_EQ(items[1].payload, textMessage(bytesOf("A")));
    EXPECT_EQ(items[2].kind, Item::Kind::Ack);
    EXPECT_EQ(items[2].header.seq, 1);
    EXPECT_FALSE(items[2].header.altBit);

    Bytes built{kFiller};
    Bytes frame = dataFrame(0x34, textMessage(bytesOf("A")));
    built.insert(built.end(), frame.begin(), frame.end());
    built.push_back(0x85);
    EXPECT_EQ(built, hex("ff 34 02 40 41 85"));
}

TEST(SimFrameSet, ServerSpecialBytes) {
    auto items = readServerFrameSet(hex("ff fd bf 80 fe 01 02"));
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, Item::Kind::Filler);  // 255 is a filler, never an acknowledgement of slot 3
    EXPECT_EQ(items[1].kind, Item::Kind::Marker);
    EXPECT_EQ(items[2].kind, Item::Kind::Ack);
    EXPECT_EQ(items[2].header.seq, 3);
    EXPECT_EQ(items[3].kind, Item::Kind::Ack);
    EXPECT_EQ(items[4].kind, Item::Kind::Transparent);  // to the end of the frame set
    EXPECT_EQ(items[4].payload, hex("0102"));
    items = readServerFrameSet(hex("fc 22 99"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, Item::Kind::FileReply);
    // A header with bit 6 set is no server frame: the rest is not framed.
    items = readServerFrameSet(hex("ff 70 01 00 ff"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].kind, Item::Kind::Invalid);
}

TEST(SimFrameSet, ReadsTheUnitExampleFrameSet) {
    // The acknowledgement of server frame 36 and a three-byte message on slot 1.
    auto items = readUnitFrameSet(hex("f6 76 03 61 62 63"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, Item::Kind::Ack);
    EXPECT_EQ(items[0].header.seq, 1);
    EXPECT_TRUE(items[0].header.altBit);
    EXPECT_EQ(items[1].kind, Item::Kind::Data);
    EXPECT_EQ(items[1].header.seq, 1);
    EXPECT_TRUE(items[1].header.fromUnit && items[1].header.first && items[1].header.last);
    EXPECT_EQ(items[1].payload, hex("616263"));
}

TEST(SimFrameSet, UnitProbesCancelsAndBadItems) {
    auto items = readUnitFrameSet(hex("00"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, Item::Kind::Probe);

    items = readUnitFrameSet(hex("7a 01 0a"));  // a cancel frame is a one-byte message of type 10
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].payload, hex("0a"));

    items = readUnitFrameSet(hex("c1 30 01 00 c2"));  // a header with bit 6 clear ends the frame set
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].kind, Item::Kind::Invalid);

    items = readUnitFrameSet(hex("76 0a 01 02 03 04 05 06"));  // length 10, six bytes follow
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, Item::Kind::Truncated);
    items = readUnitFrameSet(hex("c0 76"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].kind, Item::Kind::Truncated);
}

TEST(SimMessages, Builders) {
    EXPECT_EQ(taggedTextMessage({}, bytesOf("Hi")), hex("60 0e 02 48 69"));
    EXPECT_EQ(taggedTextMessage(bytesOf("Depot"), bytesOf("Go")), hex("60 0d 05 4465706f74 0e 02 476f"));
    Bytes b;
    appendBase128(b, 139);
    EXPECT_EQ(b, hex("8b 01"));
    b.clear();
    appendBase128(b, 0);
    EXPECT_EQ(b, hex("00"));
    b.clear();
    appendBase128(b, 300);
    EXPECT_EQ(b, hex("ac 02"));
    EXPECT_EQ(textMessage(bytesOf("Hello")), hex("40 48656c6c6f"));
    EXPECT_EQ(serverIpMessage({10, 0, 0, 1}), hex("24 0a000001"));
    EXPECT_EQ(serverIpMessage({127, 0, 0, 2}, {127, 0, 0, 3}), hex("24 7f000002 7f000003"));
    EXPECT_EQ(parseIPv4("127.0.0.1"), (std::vector<std::uint8_t>{127, 0, 0, 1}));
    for (const char* bad : {"127.0.0", "127.0.0.256", "a.b.c.d", "1.2.3.4.5", ""})
        EXPECT_FALSE(parseIPv4(bad)) << bad;
    EXPECT_EQ(unitMessageName(0), "Device Reset");
    EXPECT_EQ(unitMessageName(155), "Startup Event");
    EXPECT_EQ(unitMessageName(0x83), "Report");
}

}  // namespace
}  // namespace dispatchsim
