// The Globalstar simulator's relay mode on its own, in virtual time: a real PPP peer (pppd in the interop
// test) is the network, and the guest's datagrams travel framed on a byte stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "globalstar/network.h"

namespace gssim {
namespace {

// An HDLC-like frame as a peer sends it: every control character escaped.
Bytes pppFrame(std::uint16_t protocol, const Bytes& packet) {
    Bytes content{0xFF, 0x03, std::uint8_t(protocol >> 8), std::uint8_t(protocol & 0xFF)};
    content.insert(content.end(), packet.begin(), packet.end());
    const std::uint16_t fcs = fcs16(content);
    content.push_back(std::uint8_t(fcs & 0xFF));
    content.push_back(std::uint8_t(fcs >> 8));
    Bytes out{0x7E};
    for (std::uint8_t b : content) {
        if (b < 0x20 || b == 0x7E || b == 0x7D) {
            out.push_back(0x7D);
            out.push_back(std::uint8_t(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0x7E);
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

struct RelayRig {
    Bytes toUnit, toPeer;
    std::vector<std::string> records;
    long long now = 0;
    Network network{[] {
        Options o;
        o.relay = true;
        o.connectMs = 100;
        return o;
    }()};

    RelayRig() {
        network.toUnit = [this](const Bytes& b) { toUnit.insert(toUnit.end(), b.begin(), b.end()); };
        network.toPeer = [this](const Bytes& b) { toPeer.insert(toPeer.end(), b.begin(), b.end()); };
        network.toServer = [](const Bytes&, const Address&, int, int) {
            FAIL() << "relay mode has no own IP";
        };
        network.record = [this](const Record& r) { records.push_back(r.json(now)); };
        network.start(now);
    }
    void advance(long long ms) {
        for (long long end = now + ms; now < end; now += 20)
            network.tick(now);
    }
    std::size_t count(const std::string& ev) const {
        std::size_t n = 0;
        for (const std::string& r : records)
            n += r.find("\"ev\":\"" + ev + "\"") != std::string::npos;
        return n;
    }
    bool has(const std::string& fragment) const {
        for (const std::string& r : records)
            if (r.find(fragment) != std::string::npos) return true;
        return false;
    }
};

TEST(GlobalstarRelay, PassesBytesBothWaysOnlyDuringACallAndRecordsWhatGoesBy) {
    RelayRig r;
    // Before the call the peer's bytes go nowhere.
    r.network.fromPeer(pppFrame(0xC021, {1, 1, 0, 4}), r.now);
    EXPECT_TRUE(r.toUnit.empty());
    EXPECT_EQ(r.count("peer-dropped"), 1u);

    r.network.fromUnit(text("\r\nATD#777\r"), r.now);
    r.advance(200);
    EXPECT_EQ(std::string(r.toUnit.begin(), r.toUnit.end()), "\r\nCONNECT\r\n");
    r.toUnit.clear();

    // Seconds of a call: the simulator itself says nothing (the real peer negotiates).
    r.advance(5000);
    EXPECT_TRUE(r.toUnit.empty());
    EXPECT_TRUE(r.toPeer.empty());

    // The peer's echo request reaches the unit as it came, split anywhere; the unit's reply reaches the peer.
    const Bytes request = pppFrame(0xC021, {9, 7, 0, 8, 0x50, 0xBB, 0x8D, 0x50});
    r.network.fromPeer(Bytes(request.begin(), request.begin() + 5), r.now);
    r.network.fromPeer(Bytes(request.begin() + 5, request.end()), r.now);
    EXPECT_EQ(r.toUnit, request);
    const Bytes reply = pppFrame(0xC021, {10, 7, 0, 8, 0, 0, 0, 0});
    r.network.fromUnit(reply, r.now);
    EXPECT_EQ(r.toPeer, reply);
    EXPECT_TRUE(r.has("\"ev\":\"echo-request\",\"id\":7"));
    EXPECT_TRUE(r.has("\"ev\":\"echo-reply\",\"id\":7,\"magic\":0"));

    // A frame with a bad FCS from the unit is still passed on (the peer judges it) and recorded.
    Bytes bad = pppFrame(0xC021, {10, 8, 0, 8, 0, 0, 0, 0});
    bad[bad.size() - 2] ^= 0x01;
    r.toPeer.clear();
    r.network.fromUnit(bad, r.now);
    EXPECT_EQ(r.toPeer, bad);
    EXPECT_TRUE(r.has("\"what\":\"bad FCS\""));

    // The unit's Terminate-Request: the network drops the carrier half a second later.
    r.network.fromUnit(pppFrame(0xC021, {5, 3, 0, 4}), r.now);
    r.advance(400);
    EXPECT_TRUE(r.network.online());
    r.advance(200);
    EXPECT_FALSE(r.network.online());
    EXPECT_TRUE(r.has("\"ev\":\"hangup\",\"why\":\"network\""));
}

TEST(GlobalstarRelay, EscapeBetweenFramesReturnsToCommandMode) {
    RelayRig r;
    r.network.fromUnit(text("ATD#777\r"), r.now);
    r.advance(200);
    r.network.fromUnit(pppFrame(0xC021, {1, 1, 0, 4}), r.now);
    r.toUnit.clear();
    r.toPeer.clear();
    r.network.fromUnit(text("+++"), r.now);
    EXPECT_FALSE(r.network.online());
    EXPECT_TRUE(r.toPeer.empty());
    EXPECT_EQ(std::string(r.toUnit.begin(), r.toUnit.end()), "\r\nOK\r\n");
}

TEST(GlobalstarRelay, DatagramFramesSurviveAnySplitAndJunkIsSkipped) {
    const std::vector<Bytes> datagrams{{0x01, 0xC8, 0x07, 0x00}, {}, Bytes(300, 0xA5)};
    Bytes stream{0x00, 0x7E};  // junk before the first frame
    for (const Bytes& d : datagrams) {
        const Bytes f = DatagramFramer::frame(d);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    stream.insert(stream.end(), {0xA5, 0xFF, 0xFF});  // a length beyond the limit: not a frame
    const Bytes last = DatagramFramer::frame({0x42});
    stream.insert(stream.end(), last.begin(), last.end());
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        DatagramFramer framer;
        std::vector<Bytes> got = framer.feed(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(split)));
        const std::vector<Bytes> rest =
            framer.feed(Bytes(stream.begin() + std::ptrdiff_t(split), stream.end()));
        got.insert(got.end(), rest.begin(), rest.end());
        ASSERT_EQ(got.size(), 4u) << "split at " << split;
        for (std::size_t i = 0; i < datagrams.size(); ++i)
            EXPECT_EQ(got[i], datagrams[i]) << "split at " << split;
        EXPECT_EQ(got[3], Bytes{0x42});
        EXPECT_EQ(framer.skipped(), 5u) << "split at " << split;
    }
}

}  // namespace
}  // namespace gssim
