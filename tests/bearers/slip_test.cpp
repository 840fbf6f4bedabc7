// The SLIP-style framing with CRC-16: frames against an independent oracle (python3-crcmod, see
// tests/data/bearers/make_slip_oracle.py), and the decoder's outcomes span by span.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bearers/envelope.h"
#include "bearers/slip.h"
#include "link/checksums.h"

namespace tarvik {
namespace {

Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

struct OracleCase {
    Bytes envelope, frame;
};

std::map<std::string, OracleCase> readOracle() {
    std::ifstream in(std::string(TARVIK_TESTDATA_DIR) + "/bearers/slip_oracle.txt");
    std::map<std::string, OracleCase> out;
    std::string name, env, frame;
    while (in >> name >> env >> frame)
        out[name] = {env == "-" ? Bytes{} : hex(env), hex(frame)};
    return out;
}

// What one decoder made of a byte stream, span by span.
struct Span {
    SlipDecoder::Outcome outcome;
    Bytes contents;
};

std::vector<Span> decode(SlipDecoder& d, const Bytes& stream) {
    std::vector<Span> spans;
    for (std::uint8_t c : stream) {
        SlipDecoder::Outcome o;
        const Bytes* contents = nullptr;
        if (d.feed(c, o, contents)) spans.push_back({o, contents ? *contents : Bytes{}});
    }
    return spans;
}

using O = SlipDecoder::Outcome;

TEST(SlipFrame, MatchesTheIndependentOracleForEveryCase) {
    auto oracle = readOracle();
    ASSERT_EQ(oracle.size(), 11u);
    for (const auto& [name, c] : oracle) {
        EXPECT_EQ(slipFrame(c.envelope), c.frame) << name;
        // And every frame decodes back to its envelope (the empty one is too short to be a frame).
        SlipDecoder d(4096);
        auto spans = decode(d, Bytes{kSlipFlag});
        spans = decode(d, c.frame);
        ASSERT_EQ(spans.size(), 2u) << name;
        EXPECT_EQ(spans[0].outcome, O::Short) << name;  // the empty span between the two leading flags
        if (c.envelope.size() + 2 >= SlipDecoder::kMinFrame) {
            EXPECT_EQ(spans[1].outcome, O::Good) << name;
            EXPECT_EQ(spans[1].contents, c.envelope) << name;
        } else {
            EXPECT_EQ(spans[1].outcome, O::Short) << name;
        }
    }
}

TEST(SlipFrame, TheCrcOfNothingIsThePresetAndTheBytesOfTheIdAndCrcAreEscaped) {
    EXPECT_EQ(slipFrame({}), hex("c0 1d0f c0"));
    auto oracle = readOracle();
    // 192.219.5 goes out as DB DC DB DD 05.
    const Bytes& f = oracle.at("id-192.219.5").frame;
    EXPECT_EQ(Bytes(f.begin() + 1, f.begin() + 6), hex("db dc db dd 05"));
    EXPECT_EQ(deviceIdEnvelope(192 * 65536 + 219 * 256 + 5, hex("720400210404")),
              oracle.at("id-192.219.5").envelope);
    // 1.200.7 is 01 C8 07 on every path.
    EXPECT_EQ(deviceIdEnvelope(1 * 65536 + 200 * 256 + 7, {}), hex("01 c8 07"));
    // CRC bytes equal to a flag or an escape are escaped too, and still check out at the receiver.
    for (const char* name : {"crc-high-c0", "crc-low-c0", "crc-high-db", "crc-low-db"}) {
        const OracleCase& c = oracle.at(name);
        EXPECT_EQ(c.frame.size(), 1 + c.envelope.size() + 3 + 1) << name;  // one CRC byte doubled
        SlipDecoder d(4096);
        decode(d, Bytes{kSlipFlag});
        auto spans = decode(d, Bytes(c.frame.begin() + 1, c.frame.end()));
        ASSERT_EQ(spans.size(), 1u) << name;
        EXPECT_EQ(spans[0].outcome, O::Good) << name;
        EXPECT_EQ(d.reg(), kCrcStart) << name;
    }
}

TEST(SlipDecoder, TellsGoodShortAndBadSpansApart) {
    auto oracle = readOracle();
    const Bytes keepAlive = oracle.at("keepalive").frame;  // 6 content bytes: the smallest good frame
    const Bytes reset = oracle.at("device-reset").frame;
    // Two frames back to back, each with its own flags: the empty span between the touching flags drops.
    Bytes stream = keepAlive;
    stream.insert(stream.end(), reset.begin(), reset.end());
    SlipDecoder d(4096);
    auto spans = decode(d, stream);
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0].outcome, O::Short);  // nothing before the first flag
    EXPECT_EQ(spans[1].outcome, O::Good);
    EXPECT_EQ(spans[1].contents, oracle.at("keepalive").envelope);
    EXPECT_EQ(spans[2].outcome, O::Short);
    EXPECT_EQ(spans[3].outcome, O::Good);
    EXPECT_EQ(spans[3].contents, oracle.at("device-reset").envelope);

    // An envelope without payload: ID and CRC are 5 bytes, dropped without a word whatever the register.
    spans = decode(d, slipFrame(hex("01c807")));
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].outcome, O::Short);

    // One byte changed: a bad checksum, and the next frame is decoded afresh.
    Bytes bad = reset;
    bad[5] ^= 0x01;
    bad.insert(bad.end(), keepAlive.begin(), keepAlive.end());
    spans = decode(d, bad);
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[1].outcome, O::BadChecksum);
    EXPECT_EQ(spans[3].outcome, O::Good);
}

TEST(SlipDecoder, BytesBeforeTheFirstFlagNeverMakeAGoodFrame) {
    // Six zero bytes leave a register started at 0 at 0; they must still not pass as a frame of ID 0.0.0.
    SlipDecoder d(4096);
    auto spans = decode(d, hex("00 00 00 00 00 00 c0"));
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].outcome, O::BadChecksum);
    // From the first flag on, the same bytes are checked from the preset.
    EXPECT_EQ(d.reg(), kCrcStart);
}

TEST(SlipDecoder, AnEscapeRightBeforeAFlagAppliesToTheByteAfterIt) {
    SlipDecoder d(4096);
    // DB, then the flag that opens a frame whose first content byte is DC: read as C0, so the ID is C0 C8 07.
    Bytes stream = hex("c0 db");
    Bytes frame = slipFrame(hex("c0 c8 07 00"));
    ASSERT_EQ(Bytes(frame.begin(), frame.begin() + 3), hex("c0 db dc"));
    stream.push_back(kSlipFlag);
    stream.insert(stream.end(), frame.begin() + 2, frame.end());  // "DC C8 07 ..." without its own escape
    auto spans = decode(d, stream);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[1].outcome, O::Short);  // the escape alone appended nothing
    EXPECT_EQ(spans[2].outcome, O::Good);
    EXPECT_EQ(spans[2].contents, hex("c0 c8 07 00"));
    EXPECT_FALSE(d.escapePending());
}

TEST(SlipDecoder, ASpanPastTheBoundIsThrownAwayOnceAndTheNextFrameDecodes) {
    auto oracle = readOracle();
    SlipDecoder d(100);
    Bytes stream{kSlipFlag};
    stream.insert(stream.end(), 250, 0x41);
    const Bytes& keepAlive = oracle.at("keepalive").frame;
    stream.insert(stream.end(), keepAlive.begin(), keepAlive.end());
    auto spans = decode(d, stream);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[1].outcome, O::Overflow);  // once, at the 101st byte; the flag after it reports nothing
    EXPECT_EQ(spans[2].outcome, O::Good);
    EXPECT_EQ(spans[2].contents, oracle.at("keepalive").envelope);
    // A span of exactly the bound is still a frame (it simply fails its checksum here).
    SlipDecoder e(100);
    Bytes exact{kSlipFlag};
    exact.insert(exact.end(), 100, 0x41);
    exact.push_back(kSlipFlag);
    spans = decode(e, exact);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].outcome, O::BadChecksum);
}

}  // namespace
}  // namespace tarvik
