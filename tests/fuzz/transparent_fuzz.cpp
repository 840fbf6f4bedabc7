// The transparent link's sender driven by arbitrary sequences of what the other program, the file system
// and the bearers do, over an in-memory file system: files of every size around the bounds written,
// appended to, held open, replaced; leases refused; deletes failing; bearers switching; ticks and
// scheduler passes. After every step: the bytes sent are exactly the bytes of the files taken, in order,
// none lost or doubled; every frame is 0x01 and 1 to 1024 bytes; the waiting bytes stay within the bound; a
// file held open, too large, or changed since the previous tick while leases are refused is never taken;
// at most one type-80 test message is queued.
//
// Input: a sequence of steps, each an op byte (low 3 bits) and one parameter byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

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

// One file at the TX path, or none.
struct MemFiles : TxFileSystem {
    struct File {
        Bytes content;
        std::uint64_t inode = 0;
        std::int64_t modified = 0;
        bool heldOpen = false;  // another program has it open
        int changedAtTick = 0;  // the number of ticks run before its last change
    };
    std::optional<File> file;
    std::uint64_t nextInode = 1;
    std::int64_t clock = 1;
    bool refuseLeases = false, failRemove = false, failRead = false;
    int ticks = 0;
    Bytes removed;  // the contents of every file taken, in order

    // Storage for files, each of the largest size a step writes: a fresh megabyte is a megabyte of page
    // faults (the sanitizer's allocator maps large blocks anew each time), so storage freed by one file goes
    // to the next, also across inputs. A file's contents are always assigned whole, so nothing of an
    // earlier file or input shows through.
    static constexpr std::size_t kLargest = 2 * TransparentLink::kTxFileLimit + 256;
    static std::vector<Bytes>& pool() {
        static std::vector<Bytes> buffers;
        return buffers;
    }
    static Bytes storage() {
        if (pool().empty()) {
            Bytes b;
            b.reserve(kLargest);
            return b;
        }
        Bytes b = std::move(pool().back());
        pool().pop_back();
        return b;
    }
    static void release(Bytes& b) {
        if (b.capacity() >= kLargest) pool().push_back(std::move(b));
        b = Bytes();
    }
    MemFiles() = default;
    ~MemFiles() {
        if (file) release(file->content);
    }
    MemFiles(const MemFiles&) = delete;
    MemFiles& operator=(const MemFiles&) = delete;

    FileIdentity identityOfFile() const {
        return {1, file->inode, static_cast<std::int64_t>(file->content.size()), file->modified};
    }

    struct Open : TxFile {
        MemFiles& fs;
        std::uint64_t inode;
        bool leased = false;
        Open(MemFiles& f, std::uint64_t i) : fs(f), inode(i) {}
        bool same() const { return fs.file && fs.file->inode == inode; }
        std::optional<FileIdentity> identity() override {
            if (!same()) return std::nullopt;
            return fs.identityOfFile();
        }
        Lease takeWriteLease() override {
            if (fs.refuseLeases) return Lease::Refused;
            if (same() && fs.file->heldOpen) return Lease::Busy;
            leased = true;
            return Lease::Held;
        }
        bool leaseIntact() override { return leased && same() && !fs.file->heldOpen; }
        std::optional<Bytes> read(std::size_t limit) override {
            if (fs.failRead || !same()) return std::nullopt;
            const Bytes& c = fs.file->content;
            return Bytes(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(std::min(limit, c.size())));
        }
    };

    std::unique_ptr<TxFile> open(const std::string& path) override {
        if (path.empty() || !file) return nullptr;
        return std::make_unique<Open>(*this, file->inode);
    }
    std::optional<FileIdentity> identityOf(const std::string&) override {
        if (!file) return std::nullopt;
        return identityOfFile();
    }
    bool remove(const std::string&) override {
        if (failRemove || !file) return false;
        if (file->heldOpen && !refuseLeases) fail();  // without leases an idle writer cannot be seen
        if (file->content.size() > TransparentLink::kTxFileLimit) fail();
        // Without leases the file must have stood still since before the previous tick.
        if (refuseLeases && file->changedAtTick >= ticks - 1) fail();
        removed.insert(removed.end(), file->content.begin(), file->content.end());
        release(file->content);
        file.reset();
        return true;
    }

    void write(std::size_t size, std::uint8_t seed) {
        // content[i] = seed + 7 i (mod 256), copied out of one pattern made once: a byte loop over a file
        // of a megabyte per step would be most of the run's time. 183 is 7's inverse modulo 256.
        static const Bytes pattern = [] {
            Bytes p(2 * TransparentLink::kTxFileLimit + 512);
            for (std::size_t k = 0; k < p.size(); ++k)
                p[k] = static_cast<std::uint8_t>(k * 7);
            return p;
        }();
        const std::size_t start = (seed * 183u) % 256u;
        if (start + size > pattern.size()) fail();
        File f;
        f.content = storage();
        f.content.assign(pattern.begin() + static_cast<std::ptrdiff_t>(start),
                         pattern.begin() + static_cast<std::ptrdiff_t>(start + size));
        f.inode = nextInode++;
        f.modified = clock++;
        f.changedAtTick = ticks;
        if (file) release(file->content);
        file = std::move(f);  // a new file renamed over the name
    }
    void append(std::size_t n, std::uint8_t seed) {
        if (!file) return;
        file->content.insert(file->content.end(), n, seed);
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
    GpsFix fix;
    TransparentLink transparent(
        {.settings = f.settings, .link = link, .files = files, .log = f.log, .clock = f.clock, .fix = fix});

    std::size_t compared = 0;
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

        // Sent, then waiting: exactly the files taken, in order (from `compared` on, the bytes taken and not
        // yet matched by bytes sent).
        const Bytes& buffer = transparent.transBuffer();
        const std::uint8_t* taken = files.removed.data() + compared;
        if (chunks.sent.size() + buffer.size() != files.removed.size() - compared) fail();
        // memcmp, not a loop the coverage instrumentation would trace byte by byte.
        if (!sameBytes(chunks.sent.data(), taken, chunks.sent.size())) fail();
        if (!sameBytes(buffer.data(), taken + chunks.sent.size(), buffer.size())) fail();
        if (buffer.size() > TransparentLink::kTxFileLimit) fail();
        int tests = 0;
        for (const MsgRecord& e : link.msgTable)
            tests += e.length > 0 && !e.data.empty() && e.data[0] == msgtype::TransparentTest;
        if (tests > 1) fail();
        // The bytes sent and taken only grow; forget them once compared, to keep long inputs cheap. The
        // taken bytes are dropped from the front only when they are mostly compared: a tick sends a
        // kilobyte of a megabyte taken, and moving the rest down after every tick was most of the run.
        compared += chunks.sent.size();
        chunks.sent.clear();
        if (compared > files.removed.size() / 2) {
            files.removed.erase(files.removed.begin(),
                                files.removed.begin() + static_cast<std::ptrdiff_t>(compared));
            compared = 0;
        }
    }
    return 0;
}
