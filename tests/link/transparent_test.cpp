// The transparent link with real files in a private folder: the TX file taken (only when no other program
// holds it, only whole, within its bound) and sent in chunks behind 0x01 over the Internet or an on-line
// Globalstar link, one type-80 test message at a time while another bearer is active, and the server's
// transparent items appended to the RX file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "dispatch/dispatchserver.h"
#include "link/transparent.h"
#include "schedulerfixture.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// "fe 01c807 41": two hex digits a byte, blanks between them.
Bytes hex(std::string_view text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes randomBytes(std::size_t n, unsigned seed = 7) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

Bytes behindKind(const Bytes& data) {
    Bytes out{0x01};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The real file system with faults switched on by the test: leases refused, the delete failing, and
// something done to the file at the worst moment (while it is being read).
class FaultyFiles : public TxFileSystem {
public:
    bool refuseLeases = false;
    bool failRemove = false;
    std::function<void()> duringRead;

    std::unique_ptr<TxFile> open(const std::string& path) override {
        auto inner = real_.open(path);
        if (!inner) return nullptr;
        return std::make_unique<File>(std::move(inner), *this);
    }
    std::optional<FileIdentity> identityOf(const std::string& path) override {
        return real_.identityOf(path);
    }
    bool remove(const std::string& path) override { return !failRemove && real_.remove(path); }
    bool rename(const std::string& from, const std::string& to) override {
        return !failRemove && real_.rename(from, to);
    }

private:
    class File : public TxFile {
    public:
        File(std::unique_ptr<TxFile> inner, FaultyFiles& fs) : inner_(std::move(inner)), fs_(fs) {}
        std::optional<FileIdentity> identity() override { return inner_->identity(); }
        Lease takeWriteLease() override {
            return fs_.refuseLeases ? Lease::Refused : inner_->takeWriteLease();
        }
        bool leaseIntact() override { return inner_->leaseIntact(); }
        std::optional<std::size_t> read(std::uint64_t offset, std::size_t limit, Bytes& into) override {
            auto bytes = inner_->read(offset, limit, into);
            if (fs_.duringRead) fs_.duringRead();
            return bytes;
        }

    private:
        std::unique_ptr<TxFile> inner_;
        FaultyFiles& fs_;
    };
    PosixTxFileSystem real_;
};

class TransparentTest : public test::SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        rig.settings.txFile = (folder.path / "data.out").string();
        rig.settings.rxFile = (folder.path / "data.in").string();
    }

    void tick() { transparent.transTimer_Timer(); }

    // The transparent frames sent since the last call.
    std::vector<test::RecordingSenders::Sent> sentChunks() { return senders.take(); }

    int testMessages() const {
        int n = 0;
        for (const MsgRecord& e : link.msgTable)
            n += e.length > 0 && e.data == Bytes{msgtype::TransparentTest};
        return n;
    }
    bool txFileExists() const { return fs::exists(rig.settings.txFile); }
    Bytes waiting() const {
        const auto w = transparent.transBuffer();
        return Bytes(w.begin(), w.end());
    }

    GpsFix fix;
    FaultyFiles files;
    TransparentLink transparent{{.settings = rig.settings,
                                 .link = link,
                                 .files = files,
                                 .log = rig.log,
                                 .clock = rig.clock,
                                 .fix = fix}};
};

TEST_F(TransparentTest, FileGoesOutOverTheInternetInChunksOf1024BehindTheKindByte) {
    ready(bearer::Internet);
    startupDone();
    const Bytes data = randomBytes(2500);
    writeFile(rig.settings.txFile, data);

    const std::size_t sizes[] = {1024, 1024, 452};
    std::size_t offset = 0;
    for (std::size_t n : sizes) {
        tick();
        EXPECT_FALSE(txFileExists());
        auto sent = sentChunks();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bearer, bearer::Internet);
        EXPECT_FALSE(sent[0].both);
        EXPECT_EQ(sent[0].frameSet, behindKind(slice(data, offset, n)));
        offset += n;
    }
    tick();
    EXPECT_TRUE(sentChunks().empty());
    EXPECT_TRUE(transparent.transBuffer().empty());
    EXPECT_EQ(testMessages(), 0);
}

TEST_F(TransparentTest, FileWrittenAgainQueuesBehindTheBytesStillWaitingAndAnEmptyFileIsDeleted) {
    ready(bearer::Internet);
    startupDone();
    const Bytes first = randomBytes(1500, 1), second = randomBytes(300, 2);
    writeFile(rig.settings.txFile, first);
    tick();
    ASSERT_EQ(sentChunks().size(), 1u);
    writeFile(rig.settings.txFile, second);
    tick();
    Bytes expected = slice(first, 1024, 476);
    expected.insert(expected.end(), second.begin(), second.end());
    auto sent = sentChunks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frameSet, behindKind(expected));

    writeFile(rig.settings.txFile, {});
    tick();
    EXPECT_FALSE(txFileExists());
    EXPECT_TRUE(sentChunks().empty());
    EXPECT_TRUE(transparent.transBuffer().empty());
    EXPECT_EQ(testMessages(), 0);
}

// A chunk is not thrown away while the Internet socket is closed: it goes out once the socket is open.
TEST_F(TransparentTest, ClosedSocketKeepsTheBytes) {
    ready(bearer::Internet);
    startupDone();
    senders.openFor[bearer::Internet] = false;
    writeFile(rig.settings.txFile, toBytes("hello"));
    tick();
    tick();
    EXPECT_TRUE(sentChunks().empty());
    EXPECT_EQ(waiting(), toBytes("hello"));
    EXPECT_EQ(testMessages(), 0);  // the Internet is the active bearer: no test message

    senders.openFor[bearer::Internet] = true;
    tick();
    auto sent = sentChunks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frameSet, behindKind(toBytes("hello")));
}

TEST_F(TransparentTest, GlobalstarOnLineSendsToItsServerAndKeepsTheCallUp) {
    rig.settings.gsAddress1 = 10;
    rig.settings.gsAddress2 = 1;
    rig.settings.gsAddress3 = 2;
    rig.settings.gsAddress4 = 3;
    rig.settings.gsReceivePort = 5001;
    rig.settings.gsTransmitPort = 5002;
    ready(bearer::GS);
    ASSERT_EQ(link.activeModem, bearer::GS);
    startupDone();
    writeFile(rig.settings.txFile, toBytes("xyz"));
    rig.clock.seconds = 2000;
    tick();
    auto sent = sentChunks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bearer, bearer::GS);
    EXPECT_EQ(sent[0].frameSet, behindKind(toBytes("xyz")));
    EXPECT_EQ(sent[0].address, (std::array<std::int16_t, 4>{10, 1, 2, 3}));
    EXPECT_EQ(sent[0].sourcePort, 5001);
    EXPECT_EQ(sent[0].destinationPort, 5002);
    EXPECT_EQ(link.gsLink.callReason, 1);
    EXPECT_EQ(link.gsLink.lastRx, 2000.0f);
    EXPECT_EQ(link.gsLink.lastKeepAlive, 2000.0f);

    // Off line (dialling): the bytes wait and the server hears of them through the link protocol.
    link.gsLink.state = 20;
    writeFile(rig.settings.txFile, toBytes("later"));
    tick();
    EXPECT_TRUE(sentChunks().empty());
    EXPECT_EQ(waiting(), toBytes("later"));
    EXPECT_EQ(testMessages(), 1);
}

// With the RF radio the only bearer, data waiting is announced by one type-80 message at a time: the next
// is queued only once the previous one was delivered or dropped after 30 s; no data, no message.
TEST_F(TransparentTest, RadioOnlyQueuesOneTestMessageAtATime) {
    ready(bearer::RF);
    ASSERT_EQ(link.activeModem, bearer::RF);
    startupDone();
    tick();
    EXPECT_EQ(testMessages(), 0);

    writeFile(rig.settings.txFile, toBytes("waiting"));
    for (int i = 0; i < 3; ++i) {
        tick();
        EXPECT_EQ(testMessages(), 1);
    }
    EXPECT_EQ(std::count(rig.log.lines.begin(), rig.log.lines.end(), "<BUFFER> Transparent Test"), 1);
    EXPECT_FALSE(txFileExists());

    // The scheduler sends it over the radio; the server's acknowledgement delivers it.
    pass();
    auto sent = senders.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bearer, bearer::RF);
    int slot = -1;
    for (int s = 0; s < kSlots; ++s)
        if (link.sendSlots[s].fragLength > 0) slot = s;
    ASSERT_GE(slot, 0);
    tick();
    EXPECT_EQ(testMessages(), 1);
    serverSends({ackFor(slot)});
    EXPECT_TRUE(rig.log.contains("<SENT> Transparent Sent OK"));
    EXPECT_EQ(testMessages(), 0);
    EXPECT_EQ(waiting(), toBytes("waiting"));

    tick();
    EXPECT_EQ(testMessages(), 1);
    // Never answered: the scheduler drops it after 30 s, and the next tick queues the next one.
    pass();
    pass(31);
    EXPECT_EQ(testMessages(), 0);
    tick();
    EXPECT_EQ(testMessages(), 1);
    EXPECT_EQ(std::count(rig.log.lines.begin(), rig.log.lines.end(), "<BUFFER> Transparent Test"), 3);
}

// Linux deletes a file that a writer still has open: the file is left alone while any other descriptor
// (a writer, or a reader) holds it.
TEST_F(TransparentTest, FileHeldOpenByAnotherDescriptorIsNotTaken) {
    ready(bearer::Internet);
    startupDone();
    for (int flags : {O_WRONLY | O_APPEND, O_RDONLY}) {
        SCOPED_TRACE(flags);
        writeFile(rig.settings.txFile, toBytes("part"));
        const int fd = ::open(rig.settings.txFile.c_str(), flags);
        ASSERT_GE(fd, 0);
        if (flags != O_RDONLY) {
            ASSERT_EQ(::write(fd, "ial", 3), 3);
        }
        tick();
        tick();
        EXPECT_TRUE(txFileExists());
        EXPECT_TRUE(sentChunks().empty());
        ::close(fd);
        tick();
        EXPECT_FALSE(txFileExists());
        auto sent = sentChunks();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].frameSet, behindKind(toBytes(flags == O_RDONLY ? "part" : "partial")));
    }
}

// Another program that opens the file while it is being read breaks the lease: nothing is taken (the
// kernel's signal to the lease holder does not end the program) and the file is taken whole next tick.
TEST_F(TransparentTest, OpenDuringTheReadBreaksTheLeaseAndNothingIsTaken) {
    ready(bearer::Internet);
    startupDone();
    writeFile(rig.settings.txFile, toBytes("abc"));
    int broke = 0;
    files.duringRead = [&] {
        // Non-blocking: the open fails at once but the lease break goes ahead.
        const int fd = ::open(rig.settings.txFile.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        broke += fd < 0 && errno == EWOULDBLOCK;
        files.duringRead = nullptr;
    };
    tick();
    EXPECT_EQ(broke, 1);
    EXPECT_TRUE(txFileExists());
    EXPECT_TRUE(sentChunks().empty());
    tick();
    EXPECT_FALSE(txFileExists());
    ASSERT_EQ(sentChunks().size(), 1u);
}

// A writer that renames a new file over the name while the old one is read: the name is not deleted
// (that would lose the new file), and the new file goes out next tick.
TEST_F(TransparentTest, FileRenamedOverTheNameWhileReadIsTakenNextTick) {
    ready(bearer::Internet);
    startupDone();
    writeFile(rig.settings.txFile, toBytes("old"));
    files.duringRead = [&] {
        writeFile(folder.path / "data.tmp", toBytes("new"));
        fs::rename(folder.path / "data.tmp", rig.settings.txFile);
        files.duringRead = nullptr;
    };
    tick();
    EXPECT_TRUE(sentChunks().empty());
    EXPECT_EQ(readFile(rig.settings.txFile), toBytes("new"));
    tick();
    auto sent = sentChunks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frameSet, behindKind(toBytes("new")));
}

// Where leases are refused, a file is taken once its size and modification time have stood still for a
// tick.
TEST_F(TransparentTest, WithoutLeasesAFileIsTakenOnceItStoodStillForATick) {
    ready(bearer::Internet);
    startupDone();
    files.refuseLeases = true;
    writeFile(rig.settings.txFile, toBytes("one"));
    tick();
    EXPECT_TRUE(txFileExists());
    {
        std::ofstream more(rig.settings.txFile, std::ios::binary | std::ios::app);
        more << "two";
    }
    tick();  // it grew since the last look
    EXPECT_TRUE(txFileExists());
    EXPECT_TRUE(sentChunks().empty());
    tick();
    EXPECT_FALSE(txFileExists());
    auto sent = sentChunks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frameSet, behindKind(toBytes("onetwo")));
}

TEST_F(TransparentTest, FileThatCannotBeDeletedIsNotTaken) {
    ready(bearer::Internet);
    startupDone();
    writeFile(rig.settings.txFile, toBytes("abc"));
    files.failRemove = true;
    tick();
    tick();
    EXPECT_TRUE(sentChunks().empty());
    EXPECT_TRUE(transparent.transBuffer().empty());
    files.failRemove = false;
    tick();
    auto sent = sentChunks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frameSet, behindKind(toBytes("abc")));  // once, not once per try
}

// A file read but not taken (not deletable, or the read failing with an exception) leaves the bytes still
// waiting, part of them already sent, exactly as they were; the file goes out behind them once it is taken.
TEST_F(TransparentTest, FileReadButNotTakenLeavesTheWaitingBytesAsTheyWere) {
    ready(bearer::Internet);
    startupDone();
    const Bytes first = randomBytes(1500, 5), second = randomBytes(300, 6);
    writeFile(rig.settings.txFile, first);
    tick();
    ASSERT_EQ(sentChunks().size(), 1u);
    senders.openFor[bearer::Internet] = false;
    writeFile(rig.settings.txFile, second);
    files.failRemove = true;
    tick();
    EXPECT_EQ(waiting(), slice(first, 1024, 476));
    files.failRemove = false;
    files.duringRead = [] { throw std::runtime_error("read interrupted"); };
    tick();
    EXPECT_TRUE(rig.log.contains("<ERROR> transTimer (read interrupted)"));
    EXPECT_TRUE(txFileExists());
    EXPECT_EQ(waiting(), slice(first, 1024, 476));
    EXPECT_TRUE(sentChunks().empty());

    files.duringRead = nullptr;
    senders.openFor[bearer::Internet] = true;
    tick();
    EXPECT_FALSE(txFileExists());
    Bytes expected = slice(first, 1024, 476);
    expected.insert(expected.end(), second.begin(), second.end());
    auto sent = sentChunks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frameSet, behindKind(expected));
    EXPECT_TRUE(transparent.transBuffer().empty());
}

// Memory holds kTxFileLimit bytes at most: a file of exactly that is read into memory; a larger one goes to
// the spool file by its name once nothing else waits, and is sent from there (the TX file is taken at once,
// even while another bearer is active); a file that fits neither way stays until the bytes before it have
// gone out. Everything arrives in the order it was taken.
TEST_F(TransparentTest, FilesBeyondWhatMemoryHoldsGoOutThroughTheSpoolFile) {
    const std::size_t limit = TransparentLink::kTxFileLimit;
    const std::string spool = TransparentLink::spoolPath(rig.settings.txFile);
    ready(bearer::RF);
    startupDone();

    const Bytes big = randomBytes(limit + 1, 2);
    writeFile(rig.settings.txFile, big);
    tick();
    EXPECT_FALSE(txFileExists());
    EXPECT_EQ(readFile(spool), big);
    EXPECT_EQ(transparent.spooled(), limit + 1);
    EXPECT_TRUE(transparent.transBuffer().empty());
    EXPECT_EQ(testMessages(), 1);  // the server hears that data waits

    const Bytes whole = randomBytes(limit, 3);
    writeFile(rig.settings.txFile, whole);
    tick();
    EXPECT_FALSE(txFileExists());
    EXPECT_EQ(waiting(), whole);  // in memory, behind the spool

    const Bytes next = randomBytes(1500, 4);
    writeFile(rig.settings.txFile, next);
    tick();
    EXPECT_TRUE(txFileExists());  // no room yet

    // The Internet takes over: the waiting bytes drain, and the file follows once it fits.
    link.rfLink.state = 0;
    ready(bearer::Internet);
    ASSERT_EQ(link.activeModem, bearer::Internet);
    senders.take();
    Bytes out;
    for (int i = 0; i < 4000 && (txFileExists() || transparent.waiting() > 0); ++i) {
        tick();
        ASSERT_LE(transparent.transBuffer().size(), limit);
        for (auto& s : senders.take()) {
            ASSERT_LE(s.frameSet.size(), TransparentLink::kChunk + 1);
            ASSERT_EQ(s.frameSet[0], 0x01);
            out.insert(out.end(), s.frameSet.begin() + 1, s.frameSet.end());
        }
    }
    Bytes expected = big;
    expected.insert(expected.end(), whole.begin(), whole.end());
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(fs::exists(spool));
}

// While another bearer is active a megabyte waits in memory and the writing program keeps
// appending to the TX file, which grows past a megabyte; once the Internet is back and the waiting bytes
// have gone out, the file is taken and sent.
TEST_F(TransparentTest, AFileGrownPastAMegabyteWhileAnotherBearerIsActiveGoesOutOnceTheInternetIsBack) {
    const std::size_t limit = TransparentLink::kTxFileLimit;
    ready(bearer::RF);
    startupDone();
    const Bytes first = randomBytes(limit, 5);
    writeFile(rig.settings.txFile, first);
    tick();
    ASSERT_FALSE(txFileExists());
    Bytes grown = randomBytes(limit / 2, 6);
    writeFile(rig.settings.txFile, grown);
    for (int i = 0; i < 3; ++i) {
        const Bytes more = randomBytes(limit / 2, 7 + i);
        std::ofstream(rig.settings.txFile, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
        grown.insert(grown.end(), more.begin(), more.end());
        tick();
    }
    EXPECT_TRUE(txFileExists());

    link.rfLink.state = 0;
    ready(bearer::Internet);
    senders.take();
    Bytes out;
    for (int i = 0; i < 5000 && (txFileExists() || transparent.waiting() > 0); ++i) {
        tick();
        for (auto& s : senders.take())
            out.insert(out.end(), s.frameSet.begin() + 1, s.frameSet.end());
    }
    Bytes expected = first;
    expected.insert(expected.end(), grown.begin(), grown.end());
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(rig.log.containsPrefix("<WARNING>"));
}

// A 3 MiB TX file reaches the simulated dispatch server byte for byte, each chunk in the device-ID
// envelope the Internet bearer puts around it, with nothing of it held in memory.
TEST_F(TransparentTest, AThreeMegabyteFileArrivesAtTheServerByteIdentical) {
    ready(bearer::Internet);
    startupDone();
    Bytes arrived;
    int chunks = 0;
    dispatchsim::DispatchServer server{
        dispatchsim::ServerOptions{0x01C807, false, dispatchsim::Endpoint{"127.0.0.1", 40001}},
        dispatchsim::CoreOptions{},
        [&](const dispatchsim::Record& r) {
            if (r.ev != "transparent-in") return;
            const auto data = dispatchsim::fromHex(r.text("hex").value_or(""));
            ASSERT_TRUE(data);
            arrived.insert(arrived.end(), data->begin(), data->end());
            ++chunks;
        },
        [](const dispatchsim::Bytes&, const dispatchsim::Endpoint&, std::string&) { return true; }};

    const Bytes data = randomBytes(3 << 20, 8);
    writeFile(rig.settings.txFile, data);
    std::int64_t nowMs = 0;
    for (int i = 0; i < 4000 && (txFileExists() || transparent.waiting() > 0); ++i) {
        tick();
        ASSERT_TRUE(transparent.transBuffer().empty());
        for (auto& s : senders.take()) {
            Bytes envelope{0x01, 0xC8, 0x07};
            envelope.insert(envelope.end(), s.frameSet.begin(), s.frameSet.end());
            server.datagram(envelope, dispatchsim::Endpoint{"127.0.0.1", 40001}, nowMs += 1000);
        }
    }
    EXPECT_EQ(chunks, 3 * 1024);
    EXPECT_EQ(arrived, data);
    EXPECT_FALSE(fs::exists(TransparentLink::spoolPath(rig.settings.txFile)));
}

// A spool file left by a program that stopped before it had sent it all goes out first at the next start,
// from its start, and is deleted once sent.
TEST_F(TransparentTest, ASpoolFileLeftByAnEarlierRunIsSentFirst) {
    ready(bearer::Internet);
    startupDone();
    const Bytes left = randomBytes(1500, 9);
    writeFile(TransparentLink::spoolPath(rig.settings.txFile), left);
    writeFile(rig.settings.txFile, toBytes("new"));
    Bytes out;
    for (int i = 0; i < 3; ++i) {
        tick();
        for (auto& s : senders.take())
            out.insert(out.end(), s.frameSet.begin() + 1, s.frameSet.end());
    }
    Bytes expected = left;
    expected.insert(expected.end(), {'n', 'e', 'w'});
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(fs::exists(TransparentLink::spoolPath(rig.settings.txFile)));
}

// ---- receive ----

// The server's items of kind 254: the data after the kind byte and the device ID goes to the RX file;
// none is a link test.
TEST_F(TransparentTest, ServerItemsAreAppendedToTheRxFileAndLogged) {
    ready(bearer::Internet);
    startupDone();
    const struct {
        const char* frameSet;
        const char* line;
    } cases[] = {
        {"fe 01c807", "<RX> Internet Transparent Link Test"},
        {"fe 01", "<RX> Internet Transparent Link Test"},  // cut short inside the device ID
        {"fe 01c807 41", "<RX> Internet Transparent Link (1 byte)"},
        {"fe 01c807 00ff0d0afe", "<RX> Internet Transparent Link (5 bytes)"},
        {"ff fe 01c807 4243", "<RX> Internet Transparent Link (2 bytes)"},  // behind a filler
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameSet);
        rig.log.lines.clear();
        serverSends(hex(c.frameSet));
        EXPECT_EQ(rig.log.lines, std::vector<std::string>{c.line});
    }
    EXPECT_EQ(readFile(rig.settings.rxFile), hex("41 00ff0d0afe 4243"));

    // From the previous server nothing is taken.
    rig.log.lines.clear();
    link.parse("Internet", hex("fe 01c807 44"), true);
    EXPECT_TRUE(rig.log.lines.empty());
    EXPECT_EQ(readFile(rig.settings.rxFile).size(), 8u);
}

TEST_F(TransparentTest, RxFileThatCannotBeWrittenIsReportedByName) {
    ready(bearer::Internet);
    startupDone();
    writeFile(folder.path / "plain", toBytes("a file, not a folder"));
    rig.settings.rxFile = (folder.path / "plain" / "data.in").string();
    serverSends(hex("fe 01c807 616263"));
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"<WARNING> Could not write transparent link file '" +
                                                           rig.settings.rxFile + "' (Not a directory)",
                                                       "<RX> Internet Transparent Link (3 bytes)"}));
}

// Anything but a regular file named as the RX file is refused with the warning line, and the program goes
// on: a FIFO (read by someone or by nobody: opening it for writing would wait for a reader), a device, a
// folder. The data is lost, as for any failed write.
TEST_F(TransparentTest, AnRxFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    ready(bearer::Internet);
    startupDone();
    const fs::path read = folder.path / "read.fifo", unread = folder.path / "unread.fifo";
    ASSERT_EQ(::mkfifo(read.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
    const int reader = ::open(read.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fs::create_directory(folder.path / "folder");
    for (const fs::path& p : {read, unread, fs::path("/dev/null"), folder.path / "folder"}) {
        SCOPED_TRACE(p.string());
        rig.settings.rxFile = p.string();
        rig.log.lines.clear();
        serverSends(hex("fe 01c807 616263"));
        EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"<WARNING> Could not write transparent link file '" +
                                                               p.string() + "' (Not a regular file)",
                                                           "<RX> Internet Transparent Link (3 bytes)"}));
    }
    char buffer[8];
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);  // nothing went into the FIFO
    ::close(reader);
}

}  // namespace
}  // namespace tarvik
