// The control channel's line commands: what each one queues or sends, and the answers to bad lines.
#include <gtest/gtest.h>

#include "dispatch/commands.h"
#include "dispatch/frameset.h"
#include "simtest.h"

namespace dispatchsim {
namespace {

struct Commands : ::testing::Test {
    test::Records records;
    std::vector<Bytes> sent;
    DispatchServer server{ServerOptions{0x01C807, false, Endpoint{"127.0.0.1", 40001}}, CoreOptions{},
                          records.sink(), [this](const Bytes& d, const Endpoint&, std::string&) {
                              sent.push_back(d);
                              return true;
                          }};

    CommandOutcome run(const std::string& line) { return runCommand(server, line, 0); }
};

TEST_F(Commands, MessageCommandsQueueTheirMessages) {
    const std::string block(102, '0');
    struct Case {
        std::string line;
        std::string queued;
    };
    const Case cases[] = {
        {"text Hello there", "4048656c6c6f207468657265"},
        {"  text   spaced  ", "40737061636564"},
        {"text-from Depot Go now", "600d054465706f740e06476f206e6f77"},
        {"poll", "02"},
        {"settings " + block, "20" + block},
        {"settings-request", "21"},
        {"server-ip 127.0.0.2", "247f000002"},
        {"server-ip 127.0.0.2 127.0.0.3", "247f0000027f000003"},
        {"server-ip-request", "25"},
        {"raw 7 3412", "073412"},
        {"raw 0x42 34 12 05 41", "4234120541"},
        {"raw 200", "c8"},
    };
    for (const Case& c : cases) {
        records.clear();
        CommandOutcome out = run(c.line);
        EXPECT_EQ(out.record.flag("ok"), true) << c.line << " " << out.record.json();
        EXPECT_FALSE(out.quit);
        auto q = records.of("queued");
        ASSERT_EQ(q.size(), 1u) << c.line;
        EXPECT_EQ(q[0].text("hex"), c.queued) << c.line;
        EXPECT_EQ(out.record.number("id"), q[0].number("id")) << c.line;
    }
}

TEST_F(Commands, SendCommandsAndSwitches) {
    EXPECT_EQ(run("unframed fe 616263").record.flag("ok"), true);
    EXPECT_EQ(run("datagram c0 01 c0").record.flag("ok"), true);
    EXPECT_EQ(run("frameset ff").record.flag("ok"), true);
    EXPECT_EQ(run("once 1 37").record.flag("ok"), true);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(toHex(sent[0]), "fe01c807616263");
    EXPECT_EQ(toHex(sent[1]), "c001c0");

    EXPECT_EQ(run("silent on").record.flag("ok"), true);
    EXPECT_TRUE(server.core().silent());
    EXPECT_EQ(run("silent off").record.flag("ok"), true);
    EXPECT_FALSE(server.core().silent());
    EXPECT_EQ(run("drop acks 2").record.flag("ok"), true);
    EXPECT_EQ(run("drop out 1").record.flag("ok"), true);
    EXPECT_EQ(run("frameset ff").record.flag("ok"), false);  // dropped: nothing left
    EXPECT_EQ(sent.size(), 4u);

    CommandOutcome status = run("status");
    EXPECT_EQ(status.record.ev, "status");
    EXPECT_EQ(status.record.text("unit"), "127.0.0.1:40001");
    EXPECT_TRUE(run("quit").quit);
}

TEST_F(Commands, BadLinesAreAnsweredWithAnError) {
    for (const char* line : {"",
                             "bogus",
                             "text-from",
                             "poll now",
                             "settings 00",
                             "server-ip 300.0.0.1",
                             "server-ip 127.0.0.1 1.2.3",
                             "raw",
                             "raw 256",
                             "raw 7 3",
                             "raw x",
                             "once 4 1",
                             "frameset",
                             "frameset zz",
                             "datagram",
                             "unframed fd 00",
                             "silent maybe",
                             "drop in",
                             "drop sideways 1",
                             "drop in -1"}) {
        CommandOutcome out = run(line);
        EXPECT_EQ(out.record.flag("ok"), false) << line;
        EXPECT_TRUE(out.record.text("error")) << line;
    }
    EXPECT_EQ(records.count("queued"), 0u);
}

}  // namespace
}  // namespace dispatchsim
