/*
 * Checks PPP framing in both directions: pppFrame turns a payload, a protocol and an escape map
 * into wire bytes, and PppDecoder takes the wire one byte at a time and reports an outcome when a
 * frame ends or is given up. The encoder is held against fixed hex, an FCS computed by the
 * fixture, and tshark. Decoder streams mostly go through decodeAll, which drops the None outcomes
 * and copies the rest into Seen values, so a whole sequence is compared at once. The last test
 * feeds the encoder's output to the decoder.
 */
#include "bearers/globalstar/ppp/pppframe.h"

#include <gtest/gtest.h>

#include <random>

#include "pppfixture.h"

namespace tarvik {
namespace {

using test::hex;
using test::hexOf;
using test::peerFrame;
using Outcome = PppDecoder::Outcome;

// With every entry set, control characters go out as 7D and the byte XOR 20, so 01 becomes 7D 21
// and 0A becomes 7D 2A.
EscapeMap allSet() {
    EscapeMap m;
    m.fill(true);
    return m;
}

// FF, C0 and 21 are not control characters and go out as they are, while 03 becomes 7D 23. The
// last two bytes before the closing flag are the FCS, here free of bytes that need escaping.
TEST(PppFrame, EncodesTheLinkControlExamplesByteForByte) {
    struct Row {
        const char* payload;
        const char* frame;
    } rows[] = {
        // our first LCP Configure-Request
        {"01 01 00 0A 02 06 00 00 00 00",
         "7E FF 7D 23 C0 21 7D 21 7D 21 7D 20 7D 2A 7D 22 7D 26 7D 20 7D 20 7D 20 7D 20 58 7B 7E"},
        // an LCP Terminate-Request with identifier 2
        {"05 02 00 04", "7E FF 7D 23 C0 21 7D 25 7D 22 7D 20 7D 24 59 28 7E"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(hexOf(pppFrame(hex(row.payload), kProtocolLcp, allSet())), row.frame) << row.payload;
}

// An IP datagram whose FCS holds a 7D or a 7E byte, found by trying payloads.
Bytes ipPayloadWithEscapedFcs() {
    // The counter fills the last two payload bytes, low byte first, so each try has a different
    // FCS; the first payload that fits is returned.
    for (int k = 0; k < 4096; ++k) {
        Bytes p{0x45,
                0x01,
                0x1F,
                0x7D,
                0x7E,
                0x00,
                static_cast<std::uint8_t>(k & 0xFF),
                static_cast<std::uint8_t>(k >> 8)};
        // The FCS covers address, control and the one-byte protocol as well as the payload, before
        // any escaping and without the flags.
        Bytes content{0xFF, 0x03, 0x21};
        content.insert(content.end(), p.begin(), p.end());
        const std::uint16_t fcs = test::bitwiseFcs(content);
        const std::uint8_t lo = fcs & 0xFF, hi = fcs >> 8;
        if (lo == 0x7D || lo == 0x7E || hi == 0x7D || hi == 0x7E) return p;
    }
    // Empty means that no try fitted; the caller has to check for it.
    return {};
}

TEST(PppFrame, IpFramesHaveTheOneByteProtocolAndFollowThePeersMap) {
    const Bytes payload = ipPayloadWithEscapedFcs();
    ASSERT_FALSE(payload.empty());
    const EscapeMap none{};  // the peer asked for no control character to be escaped
    const Bytes frame = pppFrame(payload, kProtocolIp, none);
    // Flag, FF 03 (03 unescaped now), protocol 21, control characters as they are, 7D and 7E escaped.
    EXPECT_EQ(hexOf(frame).substr(0, 35), "7E FF 03 21 45 01 1F 7D 5D 7D 5E 00");
    // Nothing but the flags is a bare 7E, and the FCS went out escaped as well.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0x7E), 2);
    Bytes unescaped;
    // Undoes the escaping between the two flags. The inner ++i consumes the byte after a 7D, so 7D
    // 5D gives back the single byte 7D.
    for (std::size_t i = 1; i + 1 < frame.size(); ++i)
        unescaped.push_back(frame[i] == 0x7D ? static_cast<std::uint8_t>(frame[++i] ^ 0x20) : frame[i]);
    Bytes content{0xFF, 0x03, 0x21};
    content.insert(content.end(), payload.begin(), payload.end());
    const std::uint16_t fcs = test::bitwiseFcs(content);
    // The FCS travels low byte first.
    content.push_back(fcs & 0xFF);
    content.push_back(fcs >> 8);
    EXPECT_EQ(unescaped, content);
}

TEST(PppFrame, TsharkAcceptsOurFramesWithGoodFcs) {
    const EscapeMap none{};
    const std::vector<Bytes> frames{
        pppFrame(hex("01 01 00 0A 02 06 00 00 00 00"), kProtocolLcp, allSet()),
        pppFrame(hex("05 02 00 04"), kProtocolLcp, allSet()),
        pppFrame(hex("01 01 00 16 03 06 00 00 00 00 81 06 00 00 00 00 83 06 00 00 00 00"), kProtocolIpcp,
                 allSet()),
        pppFrame(ipPayloadWithEscapedFcs(), kProtocolIp, none),
    };
    const auto lines = test::tsharkPpp(frames, {"ppp.fcs.status", "ppp.protocol", "ppp.code",
                                                "ppp.identifier", "ppp.length", "lcp.opt.asyncmap"});
    // Must stop the test here on a wrong count, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 4u) << "tshark did not run";
    EXPECT_EQ(lines[0], "1,0xc021,1,1,10,0x00000000");
    EXPECT_EQ(lines[1], "1,0xc021,5,2,4,");
    EXPECT_EQ(lines[2], "1,0x8021,1,1,22,");
    // The payload was chosen for its FCS and is no complete IP header, so just the FCS status and
    // the protocol, nine characters, are compared.
    EXPECT_EQ(lines[3].substr(0, 9), "1,0x0021,");
}

// One decoder result, copied. The defaults matter: a row that names an outcome alone, such as
// BadFcs, also demands protocol 0 and no information bytes.
struct Seen {
    Outcome outcome;
    std::int32_t protocol = 0;
    Bytes information{};
    bool operator==(const Seen&) const = default;
};

// The decoder comes in by reference and keeps its state between calls, so a stream may be fed in
// pieces.
std::vector<Seen> decodeAll(PppDecoder& d, const Bytes& stream) {
    std::vector<Seen> seen;
    for (std::uint8_t c : stream) {
        const auto r = d.feed(c);
        if (r.outcome == Outcome::None) continue;
        seen.push_back({r.outcome, r.protocol, Bytes(r.information.begin(), r.information.end())});
    }
    return seen;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(PppDecoder, ReceivedStreams) {
    const Bytes echo = hex("FF 03 C0 21 09 07 00 08 12 34 56 78");
    // Begins with its own flag. The abort row leaves that flag out, so the 7E that ended the
    // aborted frame has to open this one.
    const Bytes next = peerFrame(hex("21 01"));
    struct Row {
        const char* what;
        Bytes stream;
        std::vector<Seen> seen;
    } rows[] = {
        {"a full LCP frame", peerFrame(echo), {{Outcome::Frame, 0xC021, hex("09 07 00 08 12 34 56 78")}}},
        {"no FF 03, one-byte protocol 21",
         peerFrame(hex("21 45 00")),
         {{Outcome::Frame, 0x21, hex("45 00")}}},
        {"00 21 is the same protocol", peerFrame(hex("FF 03 00 21 45")), {{Outcome::Frame, 0x21, hex("45")}}},
        {"three bytes: one byte of protocol", peerFrame(hex("21")), {{Outcome::Frame, 0x21, {}}}},
        {"a bad FCS",
         [&] {
             Bytes f = peerFrame(echo);
             f[5] ^= 1;
             return f;
         }(),
         {{Outcome::BadFcs}}},
        {"7D 7E aborts; the flag opens the next frame",
         cat({hex("7E FF 03 C0 21 7D 7E"), Bytes(next.begin() + 1, next.end())}),
         {{Outcome::Aborted}, {Outcome::Frame, 0x21, hex("01")}}},
        {"fewer than 3 bytes", hex("7E 21 01 7E 7E"), {{Outcome::Short}}},
        {"text before the first flag fails the FCS",
         cat({hex("41 54 0D 0A"), peerFrame(hex("21 01"))}),
         {{Outcome::BadFcs}, {Outcome::Frame, 0x21, hex("01")}}},
        {"a good frame of FF 03 alone has no protocol", peerFrame(hex("FF 03")), {{Outcome::NoProtocol}}},
        {"an even protocol byte and nothing after it", peerFrame(hex("C0")), {{Outcome::NoProtocol}}},
    };
    for (const Row& row : rows) {
        PppDecoder d;
        EXPECT_EQ(decodeAll(d, row.stream), row.seen) << row.what;
        // Whatever the outcome, no bytes of the frame may stay behind for the next one.
        EXPECT_TRUE(d.frameBuffer().empty()) << row.what;
    }
}

TEST(PppDecoder, AControlCharacterTheSenderLeftUnescapedIsTakenAsData) {
    // The peer's map says 0x03 and 0x05 need no escape: the receiver ignores maps altogether.
    Bytes content = hex("FF 03 C0 21 05 03 00 04");
    const std::uint16_t fcs = test::bitwiseFcs(content);
    Bytes stream{0x7E};
    stream.insert(stream.end(), content.begin(), content.end());
    stream.push_back(fcs & 0xFF);
    stream.push_back(fcs >> 8);
    stream.push_back(0x7E);
    // A 7D in the FCS would be read as an escape, as this stream is put together by hand without
    // any escaping.
    ASSERT_EQ(std::count(stream.begin(), stream.end(), 0x7D), 0)
        << "choose content whose FCS needs no escape";
    PppDecoder d;
    EXPECT_EQ(decodeAll(d, stream), (std::vector<Seen>{{Outcome::Frame, 0xC021, hex("05 03 00 04")}}));
}

TEST(PppDecoder, AFrameSplitAnywhereIsReassembled) {
    const Bytes stream =
        cat({peerFrame(hex("FF 03 C0 21 09 07 00 08 12 34 7D 7E")), peerFrame(hex("21 45 00 7E"))});
    // Both ends are included, so either part may be empty. Some cuts fall between a 7D and the
    // byte it escapes, which the decoder must remember across calls.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        PppDecoder d;
        auto seen = decodeAll(d, Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
        const auto rest =
            decodeAll(d, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end()));
        seen.insert(seen.end(), rest.begin(), rest.end());
        EXPECT_EQ(seen, (std::vector<Seen>{{Outcome::Frame, 0xC021, hex("09 07 00 08 12 34 7D 7E")},
                                           {Outcome::Frame, 0x21, hex("45 00 7E")}}))
            << "cut at " << cut;
    }
}

TEST(PppDecoder, AFrameThatOutgrowsTheBoundIsDroppedOnceAndTheNextOneDecodes) {
    PppDecoder d(64);
    // 200 bytes against a bound of 64: one Overflow is expected, and the rest of the run is
    // skipped in silence until the flag that opens the next frame.
    Bytes stream{0x7E};
    stream.insert(stream.end(), 200, 0x41);
    const Bytes next = peerFrame(hex("21 45"));
    stream.insert(stream.end(), next.begin(), next.end());
    std::vector<Seen> seen;
    for (std::uint8_t c : stream) {
        const auto r = d.feed(c);
        ASSERT_LE(d.frameBuffer().size(), d.bound());
        if (r.outcome != Outcome::None)
            seen.push_back({r.outcome, r.protocol, Bytes(r.information.begin(), r.information.end())});
    }
    EXPECT_EQ(seen, (std::vector<Seen>{{Outcome::Overflow}, {Outcome::Frame, 0x21, hex("45")}}));
    // The bound itself still fits: 62 bytes of information, the protocol and the FCS.
    PppDecoder exact(64);
    // The protocol byte and 61 more make 62; with two FCS bytes the frame comes to 64, exactly the
    // bound.
    Bytes content{0x21};
    content.insert(content.end(), 61, 0x42);
    EXPECT_EQ(decodeAll(exact, peerFrame(content)).at(0).outcome, Outcome::Frame);
}

TEST(PppDecoder, DecodesWhatTheEncoderSends) {
    // A fixed seed, so that a failing round can be repeated.
    std::mt19937 rng(7);
    EscapeMap maps[3] = {allSet(), EscapeMap{}, EscapeMap{}};
    maps[2][0x11] = maps[2][0x13] = true;
    for (int i = 0; i < 300; ++i) {
        Bytes payload(rng() % 300);
        for (auto& b : payload)
            b = static_cast<std::uint8_t>(rng());
        // The same remainder picks the protocol and the map: IP goes with everything escaped, LCP
        // with nothing asked for, IPCP with 11 and 13 alone. Lengths run from 0 to 299, so an
        // empty payload is allowed too.
        const std::int32_t protocol = (i % 3 == 0)   ? kProtocolIp
                                      : (i % 3 == 1) ? kProtocolLcp
                                                     : kProtocolIpcp;
        const Bytes frame = pppFrame(payload, protocol, maps[i % 3]);
        PppDecoder d;
        EXPECT_EQ(decodeAll(d, frame), (std::vector<Seen>{{Outcome::Frame, protocol, payload}}));
    }
}

}  // namespace
}  // namespace tarvik
