// The simulator's file receiver, through the server's datagram entry: start and data frames in device-ID
// envelopes, acknowledgements with the gap to send again as unframed FC datagrams, bad frames unanswered,
// scripted loss and the restart command.
#include <gtest/gtest.h>

#include "dispatch/commands.h"
#include "dispatch/framing.h"
#include "simtest.h"

namespace dispatchsim {
namespace {

struct FileReceiverTest : ::testing::Test {
    test::Records records;
    std::vector<Bytes> sent;
    DispatchServer server{ServerOptions{0x01C807, false, Endpoint{"127.0.0.1", 40001}}, CoreOptions{},
                          records.sink(), [this](const Bytes& d, const Endpoint&, std::string&) {
                              sent.push_back(d);
                              return true;
                          }};

    void unit(const Bytes& payload) { server.datagram(envelope(0x01C807, payload), {"127.0.0.1", 40001}, 0); }
    void start(std::uint32_t size, const std::string& name, int number = 1) {
        Bytes p{0x03, 0x01, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(size),
                static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size >> 16)};
        p.insert(p.end(), name.begin(), name.end());
        p.push_back(0);
        unit(p);
    }
    void data(std::uint32_t offset, const Bytes& block, int number = 1, bool badCrc = false) {
        Bytes p{0x03, 0x02, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(offset),
                static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset >> 16),
                static_cast<std::uint8_t>(block.size()), static_cast<std::uint8_t>(block.size() >> 8)};
        p.insert(p.end(), block.begin(), block.end());
        const std::uint16_t crc = crc16(block) ^ (badCrc ? 1 : 0);
        p.push_back(static_cast<std::uint8_t>(crc >> 8));
        p.push_back(static_cast<std::uint8_t>(crc));
        unit(p);
    }
    // The replies sent since the last call, as hex.
    std::vector<std::string> replies() {
        std::vector<std::string> out;
        for (const Bytes& d : sent)
            out.push_back(toHex(d));
        sent.clear();
        return out;
    }
};

TEST_F(FileReceiverTest, AcknowledgesTheGaplessCountAndAsksForTheGap) {
    start(5, "a.txt");
    EXPECT_EQ(replies(), std::vector<std::string>{"fc01c8070301000000"});
    data(4, {'d', 'e'});  // ahead of bytes 1..3
    EXPECT_EQ(replies(), std::vector<std::string>{"fc01c8070301000000010000030000"});
    data(1, {'a', 'b'}, 1, true);  // a bad checksum is not answered
    data(1, {'a', 'b'}, 2);        // nor another transfer's block
    EXPECT_TRUE(replies().empty());
    data(1, {'a', 'b'});
    EXPECT_EQ(replies(), std::vector<std::string>{"fc01c8070301020000030000010000"});
    EXPECT_EQ(records.count("file-complete"), 0u);
    data(3, {'c'});
    EXPECT_EQ(replies(), std::vector<std::string>{"fc01c8070301050000"});
    ASSERT_EQ(records.count("file-complete"), 1u);
    EXPECT_EQ(server.files().completed().back().data, (Bytes{'a', 'b', 'c', 'd', 'e'}));
    // The unit's empty frame after the end is acknowledged again, the file not counted twice.
    data(6, {});
    EXPECT_EQ(replies(), std::vector<std::string>{"fc01c8070301050000"});
    EXPECT_EQ(records.count("file-complete"), 1u);
    EXPECT_EQ(records.count("violation"), 0u);
}

// Blocks out of order, overlapping and repeated in a file announced at the largest size: the fresh bytes
// counted, the gap asked for, and the storage only as long as what arrived until the file is whole.
TEST_F(FileReceiverTest, OverlappingBlocksOfALargeFile) {
    constexpr std::uint32_t size = 0xFFFFFF;  // 16 MB
    start(size, "big.bin");
    replies();
    EXPECT_TRUE(server.files().current()->data.empty());
    const auto fresh = [&] { return records.of("file-data").back().number("fresh").value(); };
    data(2001, Bytes(1000, 3));  // bytes 2001..3000
    EXPECT_EQ(fresh(), 1000);
    EXPECT_EQ(server.files().current()->data.size(), 3000u);
    EXPECT_EQ(replies(), std::vector<std::string>{"fc01c8070301000000010000d00700"});  // send 1..2000
    data(1001, Bytes(1500, 2));  // 1001..2500: 1000 fresh, 500 again
    EXPECT_EQ(fresh(), 1000);
    EXPECT_EQ(replies(), std::vector<std::string>{"fc01c8070301000000010000e80300"});  // send 1..1000
    data(3001, Bytes(10, 4));  // touches the range before it
    EXPECT_EQ(fresh(), 10);
    data(1, Bytes(1000, 1));
    EXPECT_EQ(fresh(), 1000);
    EXPECT_EQ(replies().back(), "fc01c8070301c20b00");  // 3010 without a gap, nothing beyond
    data(1, Bytes(3010, 9));  // all again
    EXPECT_EQ(fresh(), 0);
    const auto& t = *server.files().current();
    EXPECT_EQ(t.data.size(), 3010u);
    EXPECT_EQ(t.data[2500], 9);
    EXPECT_EQ(t.received.size(), 1u);
    data(size - 1, {5, 6});  // the last two bytes: one gap left in between
    EXPECT_EQ(replies().back(), "fc01c8070301c20b00c30b003bf4ff");
    EXPECT_EQ(server.files().current()->data.size(), std::size_t{size});
    EXPECT_EQ(records.count("file-complete"), 0u);
}

TEST_F(FileReceiverTest, LossAndRestartAreScripted) {
    EXPECT_FALSE(runCommand(server, "file-restart", 0).record.flag("ok").value());
    start(3000, "b.bin");
    replies();
    EXPECT_TRUE(runCommand(server, "file-loss 100", 0).record.flag("ok").value());
    data(1, Bytes(1024, 7));
    EXPECT_TRUE(replies().empty());
    EXPECT_EQ(records.count("file-lost"), 1u);
    EXPECT_TRUE(runCommand(server, "file-loss 0", 0).record.flag("ok").value());
    EXPECT_FALSE(runCommand(server, "file-loss 101", 0).record.flag("ok").value());
    EXPECT_TRUE(runCommand(server, "file-restart", 0).record.flag("ok").value());
    EXPECT_EQ(replies(), std::vector<std::string>{"fc01c8070401000000"});
    // While silent, file frames are ignored like everything else.
    server.core().setSilent(true);
    data(1, Bytes(10, 1));
    EXPECT_TRUE(replies().empty());
}

}  // namespace
}  // namespace dispatchsim
