#include "bearers/globalstar/ppp/datapath.h"

#include <gtest/gtest.h>

#include "../bearers/bearerfakes.h"
#include "bearers/slip.h"
#include "pppfixture.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

using test::hex;
using test::hexOf;
using test::peerFrame;
using test::withHeader;

// What a peer reads off the line: frames split at the flags, unescaped and checked with the test's own
// FCS; each as "protocol: information" (a frame with a bad FCS as "bad FCS").
std::vector<std::string> framesOnTheWire(const Bytes& wire) {
    std::vector<std::string> frames;
    Bytes frame;
    bool escape = false;
    for (std::uint8_t c : wire) {
        if (c == 0x7E) {
            if (frame.size() >= 4) {
                const Bytes content(frame.begin(), frame.end() - 2);
                const std::uint16_t fcs = test::bitwiseFcs(content);
                if ((fcs & 0xFF) != frame[frame.size() - 2] || (fcs >> 8) != frame.back()) {
                    frames.push_back("bad FCS");
                } else {
                    // The unit always sends FF 03; one protocol byte when it is odd.
                    std::size_t at = 2;
                    std::string protocol = content[at] % 2 ? hexOf(std::span(content).subspan(at, 1))
                                                           : hexOf(std::span(content).subspan(at, 2));
                    at += content[at] % 2 ? 1 : 2;
                    frames.push_back(protocol + ": " + hexOf(std::span(content).subspan(at)));
                }
            }
            frame.clear();
            escape = false;
        } else if (c == 0x7D) {
            escape = true;
        } else {
            frame.push_back(escape ? static_cast<std::uint8_t>(c ^ 0x20) : c);
            escape = false;
        }
    }
    return frames;
}

class DataPath : public ::testing::Test {
protected:
    DataPath() {
        globalstar.resetPppEscapeMap();
        settings.deviceID = 1 * 65536 + 200 * 256 + 7;
        settings.gsAddress1 = 10, settings.gsAddress4 = 1;
        settings.gsReceivePort = 3616;
        settings.gsTransmitPort = 3615;
    }

    // The peer's bytes arrive; what the unit wrote in answer, frame by frame.
    std::vector<std::string> peerSends(const Bytes& bytes) {
        port.wire.clear();
        path.receive(bytes);
        return framesOnTheWire(port.wire);
    }
    std::vector<std::string> step() {
        port.wire.clear();
        path.negotiation().negotiationStep();
        return framesOnTheWire(port.wire);
    }

    GlobalstarState globalstar;
    PppFlags flags;
    LinkRecord gsLink;
    Settings settings;
    test::FakeWriter port;
    test::ManualTimer timer4;
    test::FakeClock clock;
    test::RecordingLog log;
    test::RecordingEvents events;
    test::RecordingParser parser;
    GlobalstarPpp path{{globalstar, flags, gsLink, settings, port, timer4, clock, log, events, parser}};
};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A whole call against a peer that behaves like pppd 2.4.9 with no DNS addresses to give: it rejects
// the DNS options, naks the address, asks for echoes with its own magic number and ends the call.
TEST_F(DataPath, ACallAgainstAPeerWithoutDnsAddresses) {
    path.negotiation().pppStart();
    gsLink.state = static_cast<std::int32_t>(GsState::Negotiating);
    gsLink.connectTime = clock.seconds = 3600;

    EXPECT_EQ(step(), std::vector<std::string>{"C0 21: 01 01 00 0A 02 06 00 00 00 00"});
    // pppd acknowledges and sends its own request (ACCM 0, magic number, PFC, ACFC) in one read.
    EXPECT_EQ(
        peerSends(peerFrame(withHeader(kProtocolLcp, hex("02 01 00 0A 02 06 00 00 00 00"))) +
                  peerFrame(withHeader(kProtocolLcp,
                                       hex("01 01 00 14 02 06 00 00 00 00 05 06 5A 5A 5A 5A 07 02 08 02")))),
        std::vector<std::string>{"C0 21: 02 01 00 14 02 06 00 00 00 00 05 06 5A 5A 5A 5A 07 02 08 02"});
    EXPECT_EQ(path.negotiation().lcpState(), CpState::Opened);
    EXPECT_TRUE(std::none_of(globalstar.ipAccm.begin(), globalstar.ipAccm.end(), [](bool b) { return b; }));

    EXPECT_EQ(step(), std::vector<std::string>{
                          "80 21: 01 01 00 16 03 06 00 00 00 00 81 06 00 00 00 00 83 06 00 00 00 00"});
    EXPECT_EQ(peerSends(peerFrame(withHeader(kProtocolIpcp, hex("01 01 00 0A 03 06 0A 00 00 01"))) +
                        peerFrame(withHeader(kProtocolIpcp,
                                             hex("04 01 00 10 81 06 00 00 00 00 83 06 00 00 00 00")))),
              (std::vector<std::string>{"80 21: 02 01 00 0A 03 06 0A 00 00 01",
                                        "80 21: 01 02 00 0A 03 06 00 00 00 00"}));
    EXPECT_EQ(peerSends(peerFrame(withHeader(kProtocolIpcp, hex("03 02 00 0A 03 06 0A 00 00 05")))),
              std::vector<std::string>{"80 21: 01 03 00 0A 03 06 0A 00 00 05"});
    EXPECT_TRUE(
        peerSends(peerFrame(withHeader(kProtocolIpcp, hex("02 03 00 0A 03 06 0A 00 00 05")))).empty());
    clock.advance(0.2);
    EXPECT_TRUE(step().empty());
    EXPECT_EQ(gsLink.state, static_cast<std::int32_t>(GsState::Online));
    EXPECT_EQ(log.lines.back(), "<COM> Globalstar modem online (IP=10.0.0.5)");

    // pppd's echo requests get replies it does not take for its own.
    EXPECT_EQ(peerSends(peerFrame(withHeader(kProtocolLcp, hex("09 00 00 08 5A 5A 5A 5A")))),
              std::vector<std::string>{"C0 21: 0A 00 00 08 00 00 00 00"});

    // UDP both ways, the unit's side as the Globalstar bearer sends a frame set; the IP frames escape no
    // control character now.
    port.wire.clear();
    GlobalstarBearer bearer(settings, path);
    EXPECT_TRUE(bearer.portOpen());
    bearer.send(hex("01"), false);
    const auto sent = framesOnTheWire(port.wire);
    ASSERT_EQ(sent.size(), 1u);
    // To 10.0.0.1 from 10.0.0.5, ports 3616 to 3615: the device ID and the frame set.
    EXPECT_EQ(sent[0].substr(0, 4), "21: ");
    EXPECT_EQ(sent[0].substr(40),
              "0A 00 00 05 0A 00 00 01 0E 20 0E 1F 00 0C " + sent[0].substr(82, 5) + " 01 C8 07 01");
    EXPECT_EQ(hexOf(port.wire).substr(0, 14), "7E FF 03 21 45");
    const Bytes envelope = hex("01 C8 07 81 41");
    const Bytes datagram = udpDatagram({10, 0, 0, 1}, {10, 0, 0, 5}, 3615, 3616, 9, slipFrame(envelope));
    EXPECT_TRUE(peerSends(peerFrame(Bytes{0x21} + datagram)).empty());  // no FF 03, one-byte protocol
    EXPECT_EQ(parser.calls, (std::vector<test::RecordingParser::Call>{{"GS", hex("81 41"), false}}));

    // Compression control protocol, which the unit does not speak.
    EXPECT_EQ(peerSends(peerFrame(withHeader(0x80FD, hex("01 01 00 04")))),
              std::vector<std::string>{"C0 21: 08 01 00 0A 80 FD 01 01 00 04"});
    EXPECT_EQ(log.lines.back(), "<TX> LCP Protocol Reject\r\n");

    EXPECT_EQ(peerSends(peerFrame(withHeader(kProtocolLcp, hex("05 02 00 04")))),
              std::vector<std::string>{"C0 21: 06 02 00 04"});
    EXPECT_EQ(gsLink.state, static_cast<std::int32_t>(GsState::Terminating));
    EXPECT_EQ(events.calls, (std::vector<std::string>{"setTX(false)", "chooseActive"}));
}

TEST_F(DataPath, FramesThatCannotBeHandedOver) {
    path.negotiation().pppStart();
    gsLink.state = static_cast<std::int32_t>(GsState::Negotiating);
    Bytes tooLong{0x7E};
    tooLong.insert(tooLong.end(), PppDecoder::kDefaultBound + 10, 0x41);
    tooLong.push_back(0x7E);
    EXPECT_TRUE(peerSends(tooLong).empty());
    EXPECT_EQ(log.lines, std::vector<std::string>{"<RX> Globalstar - PPP frame too long"});
    Bytes bad = peerFrame(withHeader(kProtocolLcp, hex("09 01 00 08 00 00 00 00")));
    bad[6] ^= 0x01;
    EXPECT_TRUE(
        peerSends(bad + hex("7E 7D 7E") + peerFrame(hex("C0"))).empty());  // bad FCS, aborted, no protocol
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(path.decoder().frameBuffer().size(), 0u);
}

TEST_F(DataPath, LinkControlFramesAlwaysEscapeEveryControlCharacter) {
    path.negotiation().pppStart();
    gsLink.state = static_cast<std::int32_t>(GsState::Negotiating);
    peerSends(peerFrame(withHeader(kProtocolLcp, hex("01 01 00 0A 02 06 00 00 00 00"))));  // peer ACCM 0
    EXPECT_EQ(hexOf(port.wire).substr(0, 20), "7E FF 7D 23 C0 21 7D");
}

}  // namespace
}  // namespace tarvik
