// The RF bearer on a real pseudo-terminal: the unit's serCOMM holds the slave, the test plays the radio on
// the master. Frames towards the unit are built, and frames from it checked, with the dispatch-server
// simulator's own framing codec, so a fault in the terminal's codec cannot hide by being made twice.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "bearerfakes.h"
#include "bearers/rf/rfbearer.h"
#include "dispatch/framing.h"
#include "platform/sercomm.h"
#include "support/fakes.h"
#include "support/pty.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kUnit = 1 * 65536 + 200 * 256 + 7;  // 1.200.7
constexpr std::int32_t kOther = 1 * 65536 + 2 * 256 + 3;   // 1.2.3

// The radio's frame of a frame set for `id`, as the server sends it.
std::string serverFrame(std::int32_t id, const Bytes& frameSet) {
    const Bytes f =
        dispatchsim::frameWithCrc(dispatchsim::envelope(static_cast<std::uint32_t>(id), frameSet));
    return std::string(f.begin(), f.end());
}

struct RfRig {
    test::Pty pty;
    Settings settings;
    test::RecordingLog log;
    serCOMM serComm3{[path = pty.slavePath](const std::string&) { return path; }};
    test::ManualTimer timer8;
    LinkRecord rfLink;
    test::RecordingParser parser;
    test::LampWindow window;
    int chosen = 0;
    RfBearer bearer{settings, serComm3, window};
    RfReceiver receiver{settings, log, serComm3, timer8, rfLink, parser, [this] { ++chosen; }};

    RfRig() {
        settings.deviceID = kUnit;
        serComm3.CommOpen("\\\\.\\COM3", "4800,n,8,1");
        timer8.onTimeout = [this] { receiver.Timer8_Timer(); };
        timer8.start();
        rfLink.state = 23, rfLink.available = 1, rfLink.linkOk = 1;
    }
    // The device sends `bytes`; then one tick runs once the port has them all queued.
    void radio(const std::string& bytes) {
        ASSERT_TRUE(pty.send(bytes));
        auto end = std::chrono::steady_clock::now() + 2s;
        while (serComm3.CommInQueue() < static_cast<int>(bytes.size()) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        timer8.fire();
    }
};

TEST(RfSend, OneWriteOfTheFramedEnvelopeAndTheLampLit) {
    RfRig r;
    const Bytes frameSet{0x72, 0x04, 0xC0, 0xDB, 0x04};  // flag and escape bytes inside
    r.bearer.send(frameSet, false);
    const std::string wire = r.pty.receive(64, 300ms);
    dispatchsim::FrameDecoder decoder;
    auto spans = decoder.feed(Bytes(wire.begin(), wire.end()));
    ASSERT_EQ(spans.size(), 1u);
    ASSERT_EQ(spans[0].outcome, dispatchsim::FrameDecoder::Outcome::Good);
    EXPECT_EQ(spans[0].content, (Bytes{0x01, 0xC8, 0x07, 0x72, 0x04, 0xC0, 0xDB, 0x04}));
    EXPECT_FALSE(decoder.midFrame());
    EXPECT_EQ(r.window.tx, (std::vector<std::pair<bool, std::int32_t>>{{true, 1}}));

    r.serComm3.CommClose();  // closed: nothing sent, nothing lit, nothing logged
    r.bearer.send(frameSet, false);
    EXPECT_EQ(r.window.tx.size(), 1u);
    EXPECT_TRUE(r.log.lines.empty());
    EXPECT_FALSE(r.bearer.portOpen());
}

TEST(RfReceive, SplitFramesTwoInOneReadAndForeignOrBadFramesSilent) {
    RfRig r;
    const std::string a = serverFrame(kUnit, {0x81});
    const std::string b = serverFrame(kUnit, {0x52, 0x01, 0x40, 0xC0});
    // A frame split across three ticks.
    r.radio(a.substr(0, 2));
    r.radio(a.substr(2, 3));
    EXPECT_TRUE(r.parser.calls.empty());
    r.radio(a.substr(5));
    ASSERT_EQ(r.parser.calls.size(), 1u);
    EXPECT_EQ(r.parser.calls[0], (test::RecordingParser::Call{"RF", {0x81}, false}));
    // Two frames in one read, in order; between them another unit's frame and a damaged one.
    std::string damaged = serverFrame(kUnit, {0x55, 0x66});
    damaged[4] ^= 0x01;
    r.radio(b + serverFrame(kOther, {0x81}) + damaged + a);
    ASSERT_EQ(r.parser.calls.size(), 3u);
    EXPECT_EQ(r.parser.calls[1].data, (Bytes{0x52, 0x01, 0x40, 0xC0}));
    EXPECT_EQ(r.parser.calls[2].data, (Bytes{0x81}));
    EXPECT_TRUE(r.log.lines.empty());  // foreign and damaged frames are dropped without a word
    EXPECT_TRUE(r.timer8.active);
}

TEST(RfReceive, OversizedFrameDroppedWithItsLineAndTheNextFrameStillDecodes) {
    RfRig r;
    // A well-formed frame whose contents are over the bound: never delivered, not even its tail.
    const std::string big = serverFrame(kUnit, Bytes(RfReceiver::kFrameBufferLimit + 40, 0x41));
    r.radio(big.substr(0, 600));
    r.radio(big.substr(600) + serverFrame(kUnit, {0x82}));
    ASSERT_EQ(r.parser.calls.size(), 1u);
    EXPECT_EQ(r.parser.calls[0].data, (Bytes{0x82}));
    EXPECT_EQ(r.log.lines, (std::vector<std::string>{"<RX> RF Frame too long"}));
    // Exactly the bound is still a frame: 1000 unescaped bytes with ID and CRC.
    r.radio(serverFrame(kUnit, Bytes(RfReceiver::kFrameBufferLimit - 5, 0x42)));
    ASSERT_EQ(r.parser.calls.size(), 2u);
    EXPECT_EQ(r.parser.calls[1].data.size(), RfReceiver::kFrameBufferLimit - 5);
}

TEST(RfReceive, VanishedDeviceLogsOnceClosesThePortAndReportsTheBearerClosed) {
    RfRig r;
    r.radio(serverFrame(kUnit, {0x81}).substr(0, 4));  // half a frame waits in the decoder
    r.pty.closeMaster();
    r.timer8.fire();
    r.timer8.fire();            // stopped: nothing more happens
    r.receiver.Timer8_Timer();  // even a stray tick on the closed port is quiet
    EXPECT_EQ(r.log.lines,
              (std::vector<std::string>{
                  "<ERROR> RF COM port error. Port may have been removed or driver update required"}));
    EXPECT_FALSE(r.timer8.active);
    EXPECT_FALSE(r.serComm3.CommIsOpen());
    EXPECT_FALSE(r.bearer.portOpen());
    EXPECT_EQ(r.rfLink.state, 0);
    EXPECT_TRUE(r.rfLink.changed);
    EXPECT_EQ(r.chosen, 1);
    EXPECT_TRUE(r.parser.calls.empty());
}

}  // namespace
}  // namespace tarvik
