// The datagram side of the server, without a socket: framing in both forms, the device ID, the sender
// check, where replies go, and the raw sends the control channel offers.
#include <gtest/gtest.h>

#include "dispatch/dispatchserver.h"
#include "dispatch/frameset.h"
#include "dispatch/messages.h"
#include "simtest.h"

namespace dispatchsim {
namespace {

Bytes hex(const char* text) {
    return *fromHex(text);
}

constexpr std::uint32_t kId = 0x01C807;  // 1.200.7

struct Sent {
    Bytes datagram;
    Endpoint to;
};

struct Server : ::testing::Test {
    test::Records records;
    std::vector<Sent> sent;
    ServerOptions options;
    std::unique_ptr<DispatchServer> server;
    const Endpoint unit{"127.0.0.1", 40001};

    void make(bool packetize, bool withUnit = true) {
        options.deviceId = kId;
        options.packetize = packetize;
        options.unit = withUnit ? std::optional<Endpoint>(unit) : std::nullopt;
        server = std::make_unique<DispatchServer>(options, CoreOptions{}, records.sink(),
                                                  [this](const Bytes& d, const Endpoint& to, std::string&) {
                                                      sent.push_back({d, to});
                                                      return true;
                                                  });
    }

    // The frame set inside a framed datagram from the server.
    static Bytes frameSetOf(const Bytes& datagram) {
        FrameDecoder decoder;
        auto spans = decoder.feed(datagram);
        if (spans.size() != 1 || spans[0].outcome != FrameDecoder::Outcome::Good) return {0xEE};
        auto env = openEnvelope(spans[0].content);
        if (!env || env->deviceId != kId) return {0xEE};
        return env->payload;
    }
};

TEST_F(Server, FramedDeviceResetIsAnsweredFramed) {
    make(true);
    server->datagram(frameWithCrc(envelope(kId, hex("72 04 00 21 04 04"))), unit, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, unit);
    EXPECT_EQ(frameSetOf(sent[0].datagram), hex("b2"));
    // The whole reply: flag, ID, acknowledgement, CRC (0xE9FC by python3-crcmod, no byte to escape), flag.
    auto crc = test::crcmodAugCcitt({hex("01c807b2")});
    ASSERT_EQ(crc, std::vector<unsigned>{0xE9FC});
    EXPECT_EQ(sent[0].datagram, hex("c0 01c807 b2 e9fc c0"));
    auto env = records.of("envelope");
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(env[0].flag("framed"), true);
    EXPECT_EQ(env[0].text("device"), "1.200.7");
    EXPECT_EQ(records.count("message"), 1u);
}

TEST_F(Server, PlainEnvelopeWithPacketizeOffIsAnsweredFramed) {
    make(false);
    server->datagram(envelope(kId, hex("00")), unit, 0);  // keep-alive
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(frameSetOf(sent[0].datagram), hex("ff"));
    EXPECT_EQ(records.of("envelope")[0].flag("framed"), false);
    EXPECT_EQ(records.count("probe"), 1u);
}

// Transparent data from the unit is the kind byte 0x01 and the data, framed or not: recorded, never taken
// for a frame set (its first byte has bit 6 clear) and never answered.
TEST_F(Server, TransparentDataIsRecordedAndNotAnswered) {
    for (bool packetize : {true, false}) {
        SCOPED_TRACE(packetize);
        make(packetize);
        records.clear();
        sent.clear();
        const Bytes env = envelope(kId, hex("01 61 00 ff 7e"));
        server->datagram(packetize ? frameWithCrc(env) : env, unit, 0);
        server->datagram(packetize ? frameWithCrc(envelope(kId, hex("01"))) : envelope(kId, hex("01")), unit,
                         0);
        auto in = records.of("transparent-in");
        ASSERT_EQ(in.size(), 2u);
        EXPECT_EQ(in[0].number("len"), 4);
        EXPECT_EQ(in[0].text("hex"), "6100ff7e");
        EXPECT_EQ(in[1].number("len"), 0);
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(records.count("violation"), 0u);
        EXPECT_EQ(records.count("frameset-in"), 0u);
    }
}

TEST_F(Server, WrongFormsAndIdsAreRecordedAndNotAnswered) {
    make(true);
    server->datagram(envelope(kId, hex("00")), unit, 0);  // plain while packetize is on
    server->datagram(frameWithCrc(envelope(0x010203, hex("00"))), unit, 10);
    Bytes corrupted = frameWithCrc(envelope(kId, hex("00")));
    corrupted[4] ^= 0x40;
    server->datagram(corrupted, unit, 20);
    server->datagram(frameWithCrc(envelope(kId, {})), unit, 30);  // an envelope with no frame set
    ASSERT_EQ(sent.size(), 1u);  // only the empty frame set is answered, with a filler
    EXPECT_EQ(frameSetOf(sent[0].datagram), hex("ff"));
    EXPECT_EQ(records.count("wrong-id"), 1u);
    EXPECT_EQ(records.of("wrong-id")[0].text("device"), "1.2.3");
    auto v = records.of("violation");
    ASSERT_GE(v.size(), 3u);
    EXPECT_NE(v[0].text("what")->find("datagram ends inside a frame"), std::string::npos);  // no flag at all
    bool badChecksum = false, emptyFrameSet = false;
    for (const Record& r : v) {
        badChecksum |= r.text("what")->find("bad checksum") != std::string::npos;
        emptyFrameSet |= r.text("what")->find("empty frame set") != std::string::npos;
    }
    EXPECT_TRUE(badChecksum);
    EXPECT_TRUE(emptyFrameSet);
    EXPECT_EQ(records.count("message"), 0u);
}

TEST_F(Server, FrameSplitOverTwoDatagramsIsOneFrameSet) {
    make(true);
    Bytes whole = frameWithCrc(envelope(kId, hex("72 04 00 21 04 04")));
    Bytes a(whole.begin(), whole.begin() + 5), b(whole.begin() + 5, whole.end());
    server->datagram(a, unit, 0);
    EXPECT_TRUE(sent.empty());
    server->datagram(b, unit, 10);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(frameSetOf(sent[0].datagram), hex("b2"));
}

TEST_F(Server, StrangersAreDroppedAndRepliesFollowTheSenderWithoutAConfiguredUnit) {
    make(false);
    server->datagram(envelope(kId, hex("00")), Endpoint{"127.0.0.3", 40001}, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(records.of("dropped")[0].text("reason"), "stranger");

    sent.clear();
    make(false, false);
    // Nothing to send to before the unit has been heard from.
    EXPECT_GT(server->queue(textMessage(bytesOf("hi")), 0), 0);
    server->tick(100);
    EXPECT_TRUE(sent.empty());
    const Endpoint somewhere{"127.0.0.5", 45678};
    server->datagram(envelope(kId, hex("00")), somewhere, 200);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, somewhere);
    auto items = readServerFrameSet(frameSetOf(sent[0].datagram));
    ASSERT_EQ(items.size(), 1u);  // the queued text answers the probe
    EXPECT_EQ(items[0].payload, hex("40 6869"));
}

TEST_F(Server, DropsOnRequest) {
    make(false);
    server->dropIncoming(1);
    server->datagram(envelope(kId, hex("00")), unit, 0);
    EXPECT_TRUE(sent.empty());
    server->dropOutgoing(1);
    server->datagram(envelope(kId, hex("00")), unit, 10);
    EXPECT_TRUE(sent.empty());
    server->datagram(envelope(kId, hex("00")), unit, 20);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(records.count("probe"), 2u);
}

TEST_F(Server, RawSends) {
    make(false);
    EXPECT_TRUE(server->sendUnframed(0xFE, hex("616263")));
    EXPECT_TRUE(server->sendRaw(hex("c0 dead c0")));
    EXPECT_TRUE(server->sendFrameSet(hex("ff 34 02 40 41 85")));
    EXPECT_TRUE(server->sendOnce(2, hex("25")));
    EXPECT_TRUE(server->sendOnce(2, hex("25")));
    EXPECT_FALSE(server->sendOnce(4, hex("25")));
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].datagram, hex("fe 01c807 616263"));
    EXPECT_EQ(sent[1].datagram, hex("c0 dead c0"));
    EXPECT_EQ(frameSetOf(sent[2].datagram), hex("ff 34 02 40 41 85"));
    EXPECT_EQ(frameSetOf(sent[3].datagram), hex("3a 01 25"));  // seq 2, first, last, alternating bit 1
    EXPECT_EQ(frameSetOf(sent[4].datagram), hex("38 01 25"));  // the next one looks new
}

TEST(SimEndpoint, OnlyLoopbackAddresses) {
    EXPECT_EQ(parseLoopbackEndpoint("127.0.0.2:4004"), (Endpoint{"127.0.0.2", 4004}));
    EXPECT_TRUE(parseLoopbackEndpoint("127.0.0.1:0"));
    for (const char* bad :
         {"10.0.0.1:4004", "0.0.0.0:4004", "127.0.0.1", "127.0.0.1:65536", "127.0.0.1:x", "localhost:4004"})
        EXPECT_FALSE(parseLoopbackEndpoint(bad)) << bad;
}

}  // namespace
}  // namespace dispatchsim
