// The transparent link's sender driven by arbitrary sequences of what the other program, the file system
// and the bearers do, over an in-memory file system: files of every size around the bounds written,
// appended to, held open, replaced; leases refused; deletes failing; bearers switching; ticks and
// scheduler passes. After every tick and pass (the other steps change nothing the checks look at): the bytes
// sent are exactly the bytes of the files taken, in order, none lost or doubled, and the bytes still waiting
// (the spool file's, then those in memory) are the rest of them (by number after every tick, those in
// memory byte for byte after a tick that took a file and at the end of the input); every frame is 0x01 and
// 1 to 1024 bytes; the bytes in memory stay within the bound, and a larger file is taken only by renaming
// it to the spool while no spool is being sent; a file held open or changed since the previous tick while
// leases are refused is never taken; at most one type-80 test message is queued (counted after a step that
// added an entry to the store).
//
// Input: a sequence of steps, each an op byte (low 3 bits) and one parameter byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>

#include "link/transparent.h"
#include "link/txfile.h"
#include "linkfixture.h"

using namespace tarvik;

namespace {

[[noreturn]] void fail() {
    std::abort();
}

bool sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// The bytes every written file starts from: content[i] = seed + 7 i (mod 256) is the slice of this pattern
// from (seed * 183) mod 256 on (183 is 7's inverse modulo 256). Made once; files only point into it.
const Bytes& pattern() {
    static const Bytes p = [] {
        Bytes b(2 * TransparentLink::kTxFileLimit + 512);
        for (std::size_t k = 0; k < b.size(); ++k)
            b[k] = static_cast<std::uint8_t>(k * 7);
        return b;
    }();
    return p;
}

// A file's contents: a slice of the pattern, then the bytes appended to it. Held as that slice's place
// rather than as a copy: a file of a megabyte written per step (and most are never taken whole) would
// otherwise be copied and paged in per step, most of the run's time.
struct Content {
    std::size_t start = 0, base = 0;  // pattern()[start, start + base)
    Bytes tail;

    std::size_t size() const { return base + tail.size(); }
    // Appends the n bytes from `from` on to `out`.
    void copyTo(Bytes& out, std::size_t from, std::size_t n) const {
        if (from < base) {
            const std::size_t k = std::min(n, base - from);
            const auto p = pattern().begin() + static_cast<std::ptrdiff_t>(start + from);
            out.insert(out.end(), p, p + static_cast<std::ptrdiff_t>(k));
            from += k, n -= k;
        }
        if (n == 0) return;
        const auto t = tail.begin() + static_cast<std::ptrdiff_t>(from - base);
        out.insert(out.end(), t, t + static_cast<std::ptrdiff_t>(n));
    }
    // Whether bytes [from, from + n) equal b[0, n) (memcmp, not a loop the coverage instrumentation would
    // trace byte by byte).
    bool matches(std::size_t from, const std::uint8_t* b, std::size_t n) const {
        if (from < base) {
            const std::size_t k = std::min(n, base - from);
            if (!sameBytes(pattern().data() + start + from, b, k)) return false;
            if (k == n) return true;
            from += k, b += k, n -= k;
        }
        return sameBytes(tail.data() + (from - base), b, n);
    }
};

// The contents of every file taken, in order, from the first byte not yet matched by bytes sent on.
struct Taken {
    std::deque<Content> files;
    std::size_t skip = 0;   // bytes of files.front() already matched
    std::size_t total = 0;  // bytes not yet matched

    void add(Content c) {
        total += c.size();
        files.push_back(std::move(c));
    }
    // Whether the bytes from `from` on equal b[0, n).
    bool matches(std::size_t from, const std::uint8_t* b, std::size_t n) const {
        if (from + n > total) return false;
        std::size_t offset = skip + from;
        for (const Content& c : files) {
            if (n == 0) break;
            if (offset >= c.size()) {
                offset -= c.size();
                continue;
            }
            const std::size_t k = std::min(n, c.size() - offset);
            if (!c.matches(offset, b, k)) return false;
            b += k, n -= k, offset = 0;
        }
        return n == 0;
    }
    // The first n bytes were matched: forget them.
    void consume(std::size_t n) {
        total -= n;
        while (!files.empty() && skip + n >= files.front().size()) {
            n -= files.front().size() - skip;
            skip = 0;
            files.pop_front();
        }
        skip += n;
    }
};

// The TX path and the spool path beside it, each with one file or none.
struct MemFiles : TxFileSystem {
    struct File {
        Content content;
        std::uint64_t inode = 0;
        std::int64_t modified = 0;
        bool heldOpen = false;  // another program has it open
        int changedAtTick = 0;  // the number of ticks run before its last change
    };
    std::string spoolPath;
    std::optional<File> file;   // at the TX path
    std::optional<File> spool;  // at the spool path
    std::uint64_t nextInode = 1;
    std::int64_t clock = 1;
    bool refuseLeases = false, failRemove = false, failRead = false;
    int ticks = 0;
    Taken removed;  // the contents of every file taken (read and deleted, or renamed to the spool), in order
    std::size_t takes = 0;

    std::optional<File>& at(const std::string& path) { return path == spoolPath ? spool : file; }
    // The file an open descriptor refers to, wherever its name is now.
    File* byInode(std::uint64_t inode) {
        if (file && file->inode == inode) return &*file;
        if (spool && spool->inode == inode) return &*spool;
        return nullptr;
    }
    static FileIdentity identityOfFile(const File& f) {
        return {1, f.inode, static_cast<std::int64_t>(f.content.size()), f.modified};
    }

    struct Open : TxFile {
        MemFiles& fs;
        std::uint64_t inode;
        bool leased = false;
        Open(MemFiles& f, std::uint64_t i) : fs(f), inode(i) {}
        std::optional<FileIdentity> identity() override {
            const File* f = fs.byInode(inode);
            if (!f) return std::nullopt;
            return identityOfFile(*f);
        }
        Lease takeWriteLease() override {
            if (fs.refuseLeases) return Lease::Refused;
            const File* f = fs.byInode(inode);
            if (f && f->heldOpen) return Lease::Busy;
            leased = true;
            return Lease::Held;
        }
        bool leaseIntact() override {
            const File* f = fs.byInode(inode);
            return leased && f && !f->heldOpen;
        }
        std::optional<std::size_t> read(std::uint64_t offset, std::size_t limit, Bytes& into) override {
            const File* f = fs.byInode(inode);
            // Reads of the TX file fail when asked; the spool, the link's own file, reads.
            if (!f || (fs.failRead && f == &*fs.file)) return std::nullopt;
            const std::size_t size = f->content.size();
            const std::size_t from = std::min<std::size_t>(offset, size);
            const std::size_t n = std::min(limit, size - from);
            f->content.copyTo(into, from, n);
            return n;
        }
    };

    std::unique_ptr<TxFile> open(const std::string& path) override {
        const std::optional<File>& f = at(path);
        if (path.empty() || !f) return nullptr;
        return std::make_unique<Open>(*this, f->inode);
    }
    std::optional<FileIdentity> identityOf(const std::string& path) override {
        const std::optional<File>& f = at(path);
        if (!f) return std::nullopt;
        return identityOfFile(*f);
    }
    // The checks of a file taken from the TX path, read or renamed.
    void checkTaken() const {
        if (file->heldOpen && !refuseLeases) fail();  // without leases an idle writer cannot be seen
        // Without leases the file must have stood still since before the previous tick.
        if (refuseLeases && file->changedAtTick >= ticks - 1) fail();
    }
    bool remove(const std::string& path) override {
        if (path == spoolPath) {
            // The spool goes once it has been sent; its bytes were counted when it was taken.
            if (!spool) fail();
            spool.reset();
            return true;
        }
        if (failRemove || !file) return false;
        checkTaken();
        if (file->content.size() > TransparentLink::kTxFileLimit) fail();  // read whole into memory
        removed.add(std::move(file->content));
        ++takes;
        file.reset();
        return true;
    }
    bool rename(const std::string& from, const std::string& to) override {
        if (failRemove || !file || from == spoolPath) return false;
        if (to != spoolPath || spool) fail();  // only to the spool, and only while no spool is being sent
        checkTaken();
        removed.add(file->content);
        ++takes;
        spool = std::move(file);
        file.reset();
        return true;
    }

    void write(std::size_t size, std::uint8_t seed) {
        File f;
        f.content.start = (seed * 183u) % 256u;
        f.content.base = size;
        if (f.content.start + size > pattern().size()) fail();
        f.inode = nextInode++;
        f.modified = clock++;
        f.changedAtTick = ticks;
        file = std::move(f);  // a new file renamed over the name
    }
    void append(std::size_t n, std::uint8_t seed) {
        if (!file) return;
        file->content.tail.insert(file->content.tail.end(), n, seed);
        file->modified = clock++;
        file->changedAtTick = ticks;
    }
};

// The bytes the transparent link's tick handed to the bearers, checked frame by frame.
struct Chunks {
    Bytes sent;
    void take(const std::vector<test::RecordingSenders::Sent>& frames, bool internetOpen) {
        for (const auto& f : frames) {
            const Bytes& c = f.frameSet;
            if (c.size() < 2 || c.size() > TransparentLink::kChunk + 1 || c[0] != 0x01) fail();
            if (f.both || (f.bearer != bearer::Internet && f.bearer != bearer::GS)) fail();
            if (f.bearer == bearer::Internet && !internetOpen) fail();
            sent.insert(sent.end(), c.begin() + 1, c.end());
        }
    }
};

// The checks' own loop over the link's store is left out of the coverage instrumentation: its comparisons
// say nothing of the code under test, and traced they cost a callback per entry after every step.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
int testMessages(const Link& link) {
    int n = 0;
    for (const MsgRecord& e : link.msgTable)
        n += e.length > 0 && !e.data.empty() && e.data[0] == msgtype::TransparentTest;
    return n;
}

std::size_t sizeFor(std::uint8_t p) {
    constexpr std::size_t limit = TransparentLink::kTxFileLimit;
    switch (p) {
        case 250:
            return limit - 1;
        case 251:
            return limit;
        case 252:
            return limit + 1;
        case 253:
            return TransparentLink::kChunk;
        case 254:
            return TransparentLink::kChunk + 1;
        case 255:
            return 2 * limit;
        default:
            return p * 13u;  // 0 .. 3237
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test::LinkFixture f([](Settings& s) { s.txFile = "/nonexistent-tarvik-fuzz/data.out"; });
    Link& link = f.link;
    test::RecordingSenders& senders = f.senders;
    Chunks chunks;
    link.sendStart();
    link.slotAcked(0);  // the Device Reset delivered
    MemFiles files;
    files.spoolPath = TransparentLink::spoolPath(f.settings.txFile);
    GpsFix fix;
    TransparentLink transparent(
        {.settings = f.settings, .link = link, .files = files, .log = f.log, .clock = f.clock, .fix = fix});

    // Sent, then waiting: exactly the files taken, in order. The bytes sent are compared as they go; the
    // waiting bytes are compared whole only after a tick that took a file and at the end of the input, and
    // by their number after every step: a tick that only sends takes bytes from their front, and comparing
    // the waiting megabyte after every tick was the run's largest cost. A byte changed while waiting shows
    // when it is sent or at the end.
    std::size_t takesChecked = 0;
    std::uint64_t serialChecked = link.serialCounter;
    const auto check = [&](bool wholeBuffer, bool end) {
        const std::span<const std::uint8_t> buffer = transparent.transBuffer();
        const std::size_t spooled = transparent.spooled();
        if (chunks.sent.size() + spooled + buffer.size() != files.removed.total) fail();
        if (!files.removed.matches(0, chunks.sent.data(), chunks.sent.size())) fail();
        if (wholeBuffer && !files.removed.matches(chunks.sent.size() + spooled, buffer.data(), buffer.size()))
            fail();
        if (buffer.size() > TransparentLink::kTxFileLimit) fail();
        // The store gains an entry only through formBlock, which gives each new entry the next serial (a
        // merge adds to an entry of a report type, never a test message): the test messages are counted
        // again only when an entry was added since they were last counted, and at the end.
        if (link.serialCounter != serialChecked || end) {
            serialChecked = link.serialCounter;
            if (testMessages(link) > 1) fail();
        }
        // The bytes sent only grow; forget them once compared, to keep long inputs cheap.
        files.removed.consume(chunks.sent.size());
        chunks.sent.clear();
    };

    for (std::size_t p = 0; p + 1 < size; p += 2) {
        const std::uint8_t op = data[p] & 7, arg = data[p + 1];
        switch (op) {
            case 0:
                files.write(sizeFor(arg), data[p]);
                break;
            case 1:
                files.append(arg, data[p]);
                break;
            case 2:
                if (files.file) files.file->heldOpen = arg & 1;
                files.refuseLeases = arg & 2;
                files.failRemove = arg & 4;
                files.failRead = arg & 8;
                senders.openFor[bearer::Internet] = !(arg & 16);
                break;
            case 3: {
                // The active bearer, as the bearers' machines and the bearer choice leave it.
                static constexpr std::int32_t kBearers[] = {bearer::None, bearer::Internet, bearer::RF,
                                                            bearer::GS};
                link.activeModem = kBearers[arg & 3];
                link.gsLink.state = (arg & 4) ? 21 : 20;
                break;
            }
            case 4:
            case 5:
            case 6: {
                files.ticks += 1;
                senders.take();  // the scheduler's frame sets
                transparent.transTimer_Timer();
                chunks.take(senders.take(), senders.openFor[bearer::Internet]);
                break;
            }
            case 7:
                // Scheduler passes in virtual time, the server acknowledging what is in flight when asked.
                f.clock.advance(arg & 63);
                link.doSend();
                if (arg & 64)
                    for (int s = 0; s < kSlots; ++s)
                        if (link.sendSlots[s].fragLength > 0) link.slotAcked(s);
                break;
        }

        // Only ticks change the transparent link, and only ticks and scheduler passes the link's store: after
        // the other steps the checks would look at the same state again.
        if (op >= 4) check(files.takes != takesChecked, false);
        takesChecked = files.takes;
    }
    check(true, true);
    return 0;
}
