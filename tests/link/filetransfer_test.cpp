// The file-transfer sender in virtual time: real files in a private folder, the link's recording bearers,
// a manual fileTimer, and, for whole transfers, the dispatch-server simulator's file receiver in process
// (its replies go back through the link's parser as the Internet bearer would hand them over).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "dispatch/filereceiver.h"
#include "dispatch/framing.h"
#include "link/filetransfer.h"
#include "schedulerfixture.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

Bytes randomBytes(std::size_t n, unsigned seed = 5) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

struct RecordingFileWindow : FileTransferWindow {
    std::vector<std::string> progress;
    int ended = 0;
    void showFileProgress(const std::string& line) override { progress.push_back(line); }
    void fileTransferEnded() override { ++ended; }
};

// A unit frame as the receiver reads it.
struct Frame {
    std::uint8_t kind = 0;
    int number = 0;
    std::int32_t offset = 0;  // data: 1-based; start: the size
    Bytes bytes;              // data: the block; start: the name
};
Frame decode(const Bytes& f) {
    Frame out;
    out.kind = f.at(1);
    out.number = f.at(2);
    out.offset = f.at(3) | f.at(4) << 8 | f.at(5) << 16;
    if (out.kind == 1) {
        out.bytes.assign(f.begin() + 6, f.end() - 1);
    } else {
        const std::size_t k = f.at(6) | f.at(7) << 8;
        out.bytes.assign(f.begin() + 8, f.begin() + 8 + static_cast<std::ptrdiff_t>(k));
    }
    return out;
}

class FileTransferTest : public test::SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        ready(bearer::Internet);
        rig.settings.deviceID = 0x01C807;
    }

    std::string file(const std::string& name, const Bytes& content) {
        const fs::path p = folder.path / name;
        writeFile(p, content);
        return p.string();
    }

    // A reply as the Internet bearer hands it over: FC, the device ID, code, number and the rest.
    void reply(std::uint8_t code, std::uint8_t number, const Bytes& rest = {}) {
        Bytes r{0xFC, 0x01, 0xC8, 0x07, code, number};
        r.insert(r.end(), rest.begin(), rest.end());
        const std::string_view name = bearerName(link.activeModem);
        link.parse(name.empty() ? "Internet" : name, r, false);
    }
    static Bytes le24(std::int32_t v) {
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
    }
    void ack(std::int32_t count, std::optional<std::pair<std::int32_t, std::int32_t>> range = std::nullopt) {
        Bytes rest = le24(count);
        if (range) {
            const Bytes a = le24(range->first), b = le24(range->second);
            rest.insert(rest.end(), a.begin(), a.end());
            rest.insert(rest.end(), b.begin(), b.end());
        }
        reply(3, ft.sendFileNo, rest);
    }

    // Lets the timer's interval pass and runs its tick; returns the file frames sent meanwhile.
    std::vector<Frame> tick() {
        rig.clock.advance(fileTimer.ms / 1000.0);
        fileTimer.fire();
        std::vector<Frame> out;
        for (const auto& s : senders.take()) {
            if (s.frameSet.empty() || s.frameSet[0] != 0x03) continue;
            sentTo.push_back(s.bearer);
            out.push_back(decode(s.frameSet));
            raw.push_back(s.frameSet);
        }
        return out;
    }
    Frame one() {
        auto f = tick();
        EXPECT_EQ(f.size(), 1u);
        return f.empty() ? Frame{} : f[0];
    }

    // Runs the sender against the simulator's receiver until the transfer ends or `seconds` pass.
    void runWithReceiver(double seconds, const std::function<void(const Bytes&)>& toReceiver) {
        const float start = rig.clock.seconds;
        while (ft.sendFileNo != 0 && rig.clock.seconds - start < seconds) {
            if (link.activeModem == bearer::None) {
                // Six frames without progress failed the bearer; the scheduler's probe brings it back.
                ++giveUps;
                ready(bearer::Internet);
            }
            const std::int32_t before = ft.sendFileOffset;
            const bool resend = ft.sendFileResendOffset >= 1;
            rig.clock.advance(fileTimer.ms / 1000.0);
            fileTimer.fire();
            for (const auto& s : senders.take())
                if (!s.frameSet.empty() && s.frameSet[0] == 0x03) {
                    ++framesSent;
                    if (s.frameSet[1] == 2) {
                        const std::int32_t offset = decode(s.frameSet).offset;
                        offsets.push_back(offset);
                        if (resend) ++resends;
                        if (!resend && before > 0 && offset < before) ++rewinds;
                    }
                    toReceiver(s.frameSet);
                }
        }
    }

    test::ManualTimer fileTimer;
    RecordingFileWindow compose;
    PosixSendFileSystem files;
    FileTransfer ft{{.link = link,
                     .fileTimer = fileTimer,
                     .time = rig.time,
                     .log = rig.log,
                     .window = rig.window,
                     .compose = compose,
                     .files = files}};
    std::vector<std::int32_t> sentTo;
    std::vector<Bytes> raw;
    int framesSent = 0;
    int resends = 0;  // blocks of ranges the server asked for again
    int rewinds = 0;  // blocks of the normal flow sent from before where it stood
    int giveUps = 0;
    std::vector<std::int32_t> offsets;

    // The simulator's receiver, answering through the parser.
    std::vector<std::string> records;
    dispatchsim::FileReceiver receiver{
        [this](const dispatchsim::Record& r) { records.push_back(r.json()); },
        [this](const dispatchsim::Bytes& content) {
            if (dropReplies > 0) {
                --dropReplies;
                return;
            }
            if (replyLossPercent > 0 && static_cast<int>(replyLoss() % 100) < replyLossPercent) return;
            Bytes r{0xFC, 0x01, 0xC8, 0x07};
            r.insert(r.end(), content.begin(), content.end());
            link.parse("Internet", r, false);
        }};
    int dropReplies = 0;
    int replyLossPercent = 0;
    std::mt19937 replyLoss{8};
    std::function<void(const Bytes&)> toSim = [this](const Bytes& f) { receiver.frame(f); };
    int recordCount(const std::string& ev) const {
        return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const std::string& r) {
            return r.find("\"ev\":\"" + ev + "\"") != std::string::npos;
        }));
    }
};

// ---- starting ---------------------------------------------------------------------------------------------

TEST_F(FileTransferTest, StartTakesTheBareNameAndFiresTheTimerAtOnce) {
    const std::string path = file("day.csv", Bytes{1, 2, 3});
    const FileTransfer::Start s = ft.start(path);
    EXPECT_EQ(s.outcome, SendFileOpen::Outcome::Opened);
    EXPECT_EQ(s.name, "day.csv");
    EXPECT_EQ(ft.sendFileNo, 1);
    EXPECT_TRUE(fileTimer.active);
    EXPECT_EQ(fileTimer.ms, 1);
    EXPECT_TRUE(link.fileTransferRunning());

    // The start frame: kind, start, number, the size in 24 bits, the name and its end.
    const Frame f = one();
    EXPECT_EQ(raw.back(), (Bytes{0x03, 0x01, 0x01, 0x03, 0x00, 0x00, 'd', 'a', 'y', '.', 'c', 's', 'v', 0x00}));
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(fileTimer.ms, 1000);  // on the Internet one frame a second
    // The transfer counts as one more urgent item waiting.
    link.countOutbox();
    EXPECT_EQ(link.queuedItems, 2);
}

TEST_F(FileTransferTest, TheNameSentIsTheBareNameInWindows1252) {
    EXPECT_EQ(FileTransfer::bareName("/home/driver/reports/day.csv"), "day.csv");
    EXPECT_EQ(FileTransfer::bareName("C:\\data\\reports\\day.csv"), "day.csv");
    EXPECT_EQ(FileTransfer::bareName("plain.txt"), "plain.txt");
    EXPECT_EQ(FileTransfer::bareName("/a/b\\c/Zoë €5.txt"), "Zo\xEB \x80" "5.txt");
    EXPECT_EQ(FileTransfer::bareName("/tmp/отчёт.txt"), "?????.txt");
    EXPECT_EQ(FileTransfer::bareName("/tmp/bad\xFF.txt"), "bad?.txt");
}

TEST_F(FileTransferTest, OnlyARegularFileWithinThe24BitFieldsIsSent) {
    const fs::path dirPath = folder.path / "a folder";
    fs::create_directory(dirPath);
    const fs::path fifo = folder.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Sparse files: the largest size whose end frame offset (size + 1) still fits 24 bits, and one more.
    const fs::path largest = folder.path / "largest.bin", tooLarge = folder.path / "too-large.bin";
    writeFile(largest, {});
    writeFile(tooLarge, {});
    fs::resize_file(largest, 16777214);
    fs::resize_file(tooLarge, 16777215);

    struct Case {
        fs::path path;
        SendFileOpen::Outcome outcome;
        std::string reason;
    } cases[] = {
        {folder.path / "missing.txt", SendFileOpen::Outcome::NotFound, ""},
        {folder.path / "missing" / "x", SendFileOpen::Outcome::NotFound, ""},
        {dirPath, SendFileOpen::Outcome::CannotOpen, "Is a directory"},
        {fifo, SendFileOpen::Outcome::CannotOpen, "Not a regular file"},
        {"/dev/null", SendFileOpen::Outcome::CannotOpen, "Not a regular file"},
        {tooLarge, SendFileOpen::Outcome::TooLarge, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const FileTransfer::Start s = ft.start(c.path.string());
        EXPECT_EQ(s.outcome, c.outcome);
        EXPECT_EQ(s.reason, c.reason);
        EXPECT_EQ(ft.sendFileNo, 0);
        EXPECT_FALSE(fileTimer.active);
    }
    const FileTransfer::Start s = ft.start(largest.string());
    EXPECT_EQ(s.outcome, SendFileOpen::Outcome::Opened);
    EXPECT_EQ(one().offset, 16777214);  // the start frame's size field
}

// The numbers the transfers really take: 1 to 255 and then 1 again, counting on across cancelled and
// completed transfers, so that a late reply to an ended transfer never matches the running one.
TEST_F(FileTransferTest, TransferNumbersCountOnAcrossEndedTransfersFrom1To255Then1Again) {
    const std::string empty = file("e.txt", {});
    const std::string oneByte = file("n.txt", Bytes{7});
    std::vector<int> numbers, expected;
    for (int i = 0; i < 257; ++i) {
        const bool completes = i % 2 == 1;
        ft.start(completes ? empty : oneByte);
        numbers.push_back(one().number);  // the start frame's number
        if (completes) {
            ack(0);  // an empty file: the acknowledgement of the start frame completes it
        } else {
            ft.cancel();
        }
        ASSERT_EQ(ft.sendFileNo, 0) << i;
        expected.push_back(i % 255 + 1);
    }
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(compose.ended, 128);
}

// ---- whole transfers against the simulator's receiver --------------------------------------------------

TEST_F(FileTransferTest, FilesArriveByteIdenticalWithProgressUpToTheEnd) {
    struct Case {
        std::size_t size;
    } cases[] = {{0}, {1}, {1024}, {1025}, {50 * 1024}, {70 * 1024 + 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes content = randomBytes(c.size, static_cast<unsigned>(c.size));
        ft.start(file("f" + std::to_string(c.size) + ".bin", content));
        compose.progress.clear();
        compose.ended = 0;
        rig.window.shown.clear();
        runWithReceiver(600, toSim);

        ASSERT_EQ(ft.sendFileNo, 0) << "not complete";
        ASSERT_FALSE(receiver.completed().empty());
        EXPECT_EQ(receiver.completed().back().data, content);
        const std::string name = "f" + std::to_string(c.size) + ".bin";
        EXPECT_TRUE(rig.log.contains("<SENT> File Sent OK '" + name + "'"));
        ASSERT_EQ(rig.window.shown.size(), 1u);
        EXPECT_EQ(rig.window.shown[0], (std::pair<std::string, std::string>{"", "File '" + name + "'"}));
        EXPECT_EQ(compose.ended, 1);
        // Progress is shown for every acknowledgement short of the end, rising.
        int last = -1;
        for (const std::string& line : compose.progress) {
            ASSERT_EQ(line.rfind("Sending: File '" + name + "' ", 0), 0u) << line;
            const int pct = std::stoi(line.substr(line.rfind(' ') + 1));
            EXPECT_GE(pct, last);
            EXPECT_LE(pct, 100);
            last = pct;
        }
        EXPECT_EQ(compose.progress.size(), c.size == 0 ? 0u : (c.size + 1023) / 1024 - 1);
        // Blocks in order, one after each acknowledgement, none sent twice.
        EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
        offsets.clear();
        // The timer stops at the next tick.
        fileTimer.fire();
        EXPECT_FALSE(fileTimer.active);
    }
}

TEST_F(FileTransferTest, AOneBlockFileIsFollowedByEmptyFramesUntilTheFinalAcknowledgement) {
    const Bytes content = randomBytes(1024);
    ft.start(file("k.bin", content));
    EXPECT_EQ(one().kind, 1);
    ack(0);
    EXPECT_EQ(fileTimer.ms, 1);  // the first data frame at once
    Frame f = one();
    EXPECT_EQ(f.offset, 1);
    EXPECT_EQ(f.bytes, content);
    EXPECT_EQ(dispatchsim::crc16(f.bytes), raw.back()[8 + 1024] << 8 | raw.back()[9 + 1024]);
    for (int i = 0; i < 2; ++i) {
        f = one();
        EXPECT_EQ(f.offset, 1025);
        EXPECT_TRUE(f.bytes.empty());
        EXPECT_EQ(raw.back(), (Bytes{0x03, 0x02, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00, 0x1D, 0x0F}));
    }
    ack(1024);
    EXPECT_EQ(ft.sendFileNo, 0);
    EXPECT_TRUE(rig.log.contains("<SENT> File Sent OK 'k.bin'"));
}

TEST_F(FileTransferTest, TwentyPercentLossIsRecoveredByResendRangesAndTheRewind) {
    const Bytes content = randomBytes(50 * 1024, 3);
    // A fifth of the blocks lost on the way to the server, and a fifth of its replies on the way back.
    receiver.setLoss(20, 4);
    replyLossPercent = 20;
    ft.start(file("lossy.bin", content));
    runWithReceiver(3600, toSim);
    ASSERT_EQ(ft.sendFileNo, 0) << link.activeModem << " acked " << ft.sendFileAcked << " offset "
                                << ft.sendFileOffset << " resend " << ft.sendFileResendOffset << "+"
                                << ft.sendFileResendLen << " tries " << ft.sendFileTries << " frames " << framesSent;
    EXPECT_EQ(receiver.completed().back().data, content);
    EXPECT_GT(recordCount("file-lost"), 5);
    // Blocks were sent again, both as the server's ranges and from the first unacknowledged byte.
    EXPECT_GT(resends, 0);
    EXPECT_GT(rewinds, 0);
    EXPECT_FALSE(std::is_sorted(offsets.begin(), offsets.end()));
}

TEST_F(FileTransferTest, ThreeSecondsWithoutProgressRewindToTheFirstUnacknowledgedByte) {
    ft.start(file("r.bin", randomBytes(5000)));
    one();
    ack(0);
    EXPECT_EQ(one().offset, 1);
    EXPECT_EQ(one().offset, 1025);
    rig.clock.seconds = 2000;  // whole seconds from here: the 3 s are exact
    ack(1024);
    EXPECT_EQ(one().offset, 2049);
    EXPECT_EQ(one().offset, 3073);
    // Three seconds after the acknowledgement of 1024 bytes the sender goes back to byte 1025.
    EXPECT_EQ(one().offset, 1025);
    EXPECT_EQ(ft.sendFileTries, 3);  // the rewind does not clear the tries
    EXPECT_EQ(one().offset, 2049);
}

TEST_F(FileTransferTest, ARangeToSendAgainGoesOutIn1024ByteBlocks) {
    const Bytes content = randomBytes(5000);
    ft.start(file("range.bin", content));
    one();
    ack(0);
    one();
    ack(100, std::make_pair(101, 2500));
    EXPECT_EQ(ft.sendFileTries, 0);
    auto expect = [&](std::int32_t offset, std::size_t length) {
        const Frame f = one();
        EXPECT_EQ(f.offset, offset);
        ASSERT_EQ(f.bytes.size(), length);
        EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), content.begin() + offset - 1));
    };
    expect(101, 1024);
    // The server repeating the range as it now stands is no progress.
    ack(100, std::make_pair(1125, 1476));
    EXPECT_EQ(ft.sendFileTries, 1);
    expect(1125, 1024);
    expect(2149, 452);
    // Range blocks do not rewind, but the normal flow does once 3 s have passed without progress.
    expect(101, 1024);
    EXPECT_EQ(ft.sendFileTries, 4);
    // A count not above the last one resets nothing.
    ack(50);
    EXPECT_EQ(ft.sendFileTries, 4);
    EXPECT_EQ(ft.sendFileAcked, 100);
}

TEST_F(FileTransferTest, TheServersRangesAndCountsAreKeptWithinTheFile) {
    ft.start(file("b.bin", randomBytes(3000)));
    one();
    ack(0);
    // A range running past the end is cut at the end; one starting beyond it asks for nothing.
    ack(0, std::make_pair(2500, 0xFFFFFF));
    EXPECT_EQ(ft.sendFileResendOffset, 2500);
    EXPECT_EQ(ft.sendFileResendLen, 501);
    Frame f = one();
    EXPECT_EQ(f.offset, 2500);
    EXPECT_EQ(f.bytes.size(), 501u);
    ack(0, std::make_pair(3001, 10));
    EXPECT_EQ(ft.sendFileResendOffset, 0);
    // A count beyond the file is logged and ignored.
    ack(0xFFFFFF);
    EXPECT_TRUE(rig.log.contains("<RX> Internet File Transfer - Acknowledged 16777215 bytes of 3000, ignored"));
    EXPECT_EQ(ft.sendFileAcked, 0);
    EXPECT_EQ(ft.sendFileNo, 1);
    // A reply shorter than its fixed part is logged and ignored.
    link.parse("Internet", Bytes{0xFC, 0x01, 0xC8, 0x07, 0x03}, false);
    EXPECT_TRUE(rig.log.contains("<RX> Internet File Transfer - Reply too short (5 bytes)"));
    // A count short of its three bytes reads as 0.
    reply(3, 1, Bytes{0x10});
    EXPECT_EQ(ft.sendFileAcked, 0);
    // 64-bit, rounded percentages.
    ack(1000);
    ack(2000);
    EXPECT_EQ(compose.progress, (std::vector<std::string>{"Sending: File 'b.bin' 33%", "Sending: File 'b.bin' 67%"}));
}

TEST_F(FileTransferTest, RepliesToAnotherOrNoTransferChangeNothing) {
    // No transfer runs: a reply with the number 0 must not "complete" an empty transfer.
    reply(3, 0, le24(0));
    EXPECT_EQ(compose.ended, 0);
    EXPECT_FALSE(rig.log.contains("<SENT> File Sent OK ''"));
    EXPECT_TRUE(rig.window.shown.empty());

    ft.start(file("x.bin", randomBytes(10)));
    one();
    reply(3, 2, le24(0));
    reply(4, 2);
    reply(9, 1, le24(0));
    EXPECT_EQ(ft.sendFileOffset, 0);
    EXPECT_EQ(one().kind, 1);
}

TEST_F(FileTransferTest, ARestartSendsTheStartFrameAgainAndTheFileStillArrivesWhole) {
    const Bytes content = randomBytes(6000, 9);
    ft.start(file("again.bin", content));
    for (int i = 0; i < 4; ++i) {
        tick();
        for (const Bytes& b : raw)
            receiver.frame(b);
        raw.clear();
    }
    ASSERT_GT(ft.sendFileAcked, 0);
    ASSERT_TRUE(receiver.requestRestart());
    EXPECT_TRUE(rig.log.contains("<RX> Internet File Transfer - Restart Requested"));
    EXPECT_EQ(ft.sendFileOffset, 0);
    EXPECT_EQ(one().kind, 1);
    receiver.frame(raw.back());
    EXPECT_EQ(ft.sendFileAcked, 0);
    runWithReceiver(600, toSim);
    ASSERT_EQ(ft.sendFileNo, 0);
    EXPECT_EQ(receiver.completed().back().data, content);
    EXPECT_EQ(recordCount("file-start"), 2);
}

// ---- bearers ----------------------------------------------------------------------------------------------

TEST_F(FileTransferTest, SixSilentFramesFailTheInternetBearer) {
    ft.start(file("s.bin", randomBytes(3000)));
    for (int i = 0; i < 6; ++i)
        one();
    EXPECT_EQ(ft.sendFileTries, 6);
    EXPECT_TRUE(tick().empty());
    EXPECT_TRUE(link.internetLink.is(LinkOk::Failed));
    EXPECT_TRUE(link.internetLink.changed);
    EXPECT_EQ(link.internetLink.probeDelay, 60);
    EXPECT_EQ(link.activeModem, bearer::None);
    EXPECT_EQ(ft.sendFileTries, 0);
    EXPECT_EQ(ft.sendFileNo, 1);  // the transfer stays
    EXPECT_EQ(fileTimer.ms, 200);
    // It goes on once the bearer works again.
    ready(bearer::Internet);
    EXPECT_EQ(one().kind, 1);
}

TEST_F(FileTransferTest, OtherBearersMakeTheTransferWait) {
    ft.start(file("w.bin", randomBytes(100)));
    one();
    one();
    ASSERT_EQ(ft.sendFileTries, 2);
    for (std::int32_t b : {bearer::RF, bearer::Sat, bearer::Iridium}) {
        link.internetLink.linkOk = 2;
        link.chooseActive();
        ready(b);
        ASSERT_EQ(link.activeModem, b);
        EXPECT_TRUE(tick().empty());
        EXPECT_EQ(fileTimer.ms, 200);
        EXPECT_EQ(ft.sendFileTries, 2);  // kept while another bearer is active
        link.linkRecord(b)->state = 0;
        link.linkRecord(b)->available = 0;
    }
    link.chooseActive();
    ASSERT_EQ(link.activeModem, bearer::None);
    EXPECT_TRUE(tick().empty());
    EXPECT_EQ(ft.sendFileTries, 0);  // cleared without any bearer
}

TEST_F(FileTransferTest, OnGlobalstarBlocksFlowEvery200msWhileTheSerialBufferIsEmpty) {
    link.internetLink.linkOk = 2;
    ready(bearer::GS);
    ASSERT_EQ(link.activeModem, bearer::GS);
    rig.settings.gsAddress1 = 10;
    bool bufferEmpty = false;
    ft.globalstarBufferEmpty = [&] { return bufferEmpty; };
    ft.start(file("g.bin", randomBytes(3000)));
    EXPECT_TRUE(tick().empty());  // the buffer still holds bytes
    bufferEmpty = true;
    one();
    ack(0);
    rig.clock.seconds = 5000;
    EXPECT_EQ(one().offset, 1);
    EXPECT_EQ(fileTimer.ms, 200);
    EXPECT_EQ(link.gsLink.lastRx, rig.clock.seconds);
    EXPECT_EQ(link.gsLink.lastKeepAlive, link.gsLink.lastRx);
    EXPECT_EQ(sentTo.back(), bearer::GS);
    // Six frames without progress hang the call up and fail the bearer.
    for (int i = 0; i < 4; ++i)
        one();
    link.gsLink.dialRequest = true;
    link.gsLink.available = 1;
    EXPECT_TRUE(tick().empty());
    EXPECT_TRUE(link.gsLink.is(LinkOk::Failed));
    EXPECT_EQ(link.gsLink.state, 22);
    EXPECT_EQ(link.gsLink.probeDelay, 300);
    EXPECT_FALSE(link.gsLink.dialRequest);
    EXPECT_EQ(link.gsLink.available, 0);
    EXPECT_FALSE(link.gsLink.awaiting);
}

// ---- the file on disk ---------------------------------------------------------------------------------------

TEST_F(FileTransferTest, AFileCutShortWhileItIsSentEndsTheTransferWithALine) {
    const Bytes content = randomBytes(100 * 1024);
    const std::string path = file("cut.bin", content);
    ft.start(path);
    one();
    ack(0);
    fs::resize_file(path, 65 * 1024);  // beyond the first read window: the next read comes short
    ack(0, std::make_pair(90 * 1024, 10));
    EXPECT_TRUE(tick().empty());
    EXPECT_TRUE(rig.log.contains(
        "<ERROR> fileTimer (Could not read file 'cut.bin' - The file is shorter than when the transfer started)"));
    EXPECT_EQ(ft.sendFileNo, 0);
    EXPECT_EQ(compose.ended, 1);
    EXPECT_FALSE(fileTimer.active);
}

TEST_F(FileTransferTest, ALargeFileIsReadAWindowAtATime) {
    // 16 MiB less two bytes, mostly a hole, with a mark near its end.
    const fs::path p = folder.path / "big.bin";
    writeFile(p, {});
    fs::resize_file(p, 16777214);
    {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(16777214 - 3);
        f.write("end", 3);
    }
    ft.start(p.string());
    one();
    ack(0);
    Frame f = one();
    EXPECT_EQ(f.bytes, Bytes(1024, 0));
    ack(1024, std::make_pair(16777214 - 9, 100));
    f = one();
    EXPECT_EQ(f.offset, 16777205);
    EXPECT_EQ(f.bytes, (Bytes{0, 0, 0, 0, 0, 0, 0, 'e', 'n', 'd'}));
    // The share of so large a file is computed without overflow.
    ack(8388607);
    EXPECT_EQ(compose.progress.back(), "Sending: File 'big.bin' 50%");
}

}  // namespace
}  // namespace tarvik
