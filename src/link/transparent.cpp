#include "link/transparent.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/guard.h"
#include "link/bearer.h"

namespace tarvik {

namespace {

constexpr std::uint8_t kTransparentData = 0x01;  // kind byte of a transparent frame from the unit
constexpr std::size_t kItemHeader = 4;           // kind byte 254 and the device ID in front of the data

}  // namespace

// ---- sending: the TX file -------------------------------------------------------------------------------

void TransparentLink::transTimer_Timer() {
    guarded(p_.log, "transTimer", [&] { takeLeftSpool(); });
    guarded(p_.log, "transTimer", [&] { takeTxFile(); });
    if (waiting() == 0) return;
    guarded(p_.log, "transTimer", [&] { sendOrAnnounce(); });
}

// A spool file left by a run that stopped before it had sent it all holds bytes taken from the other
// program: they go first, from the start (how far the earlier run came is not kept).
void TransparentLink::takeLeftSpool() {
    if (leftSpoolLooked_) return;
    leftSpoolLooked_ = true;
    if (!p_.settings.txFile.empty()) takeSpool(spoolPath(p_.settings.txFile));
}

// Opens the spool file at `path` to be sent from its start; false when no regular file is there. An empty
// one has nothing to send and goes at once.
bool TransparentLink::takeSpool(const std::string& path) {
    std::unique_ptr<TxFile> file = p_.files.open(path);
    const std::optional<FileIdentity> id = file ? file->identity() : std::nullopt;
    if (!id) return false;
    if (id->size == 0) {
        p_.files.remove(path);
        return false;
    }
    spool_ = std::move(file);
    spoolName_ = path;
    spoolSize_ = static_cast<std::size_t>(id->size);
    spoolSent_ = 0;
    return true;
}

// The spool has gone out (or cannot be read any more): it is forgotten, and its file deleted once sent.
void TransparentLink::dropSpool() {
    const bool sent = spoolSent_ >= spoolSize_;
    const std::string name = spoolName_;
    spool_.reset();
    spoolName_.clear();
    spoolSize_ = spoolSent_ = 0;
    if (sent && !p_.files.remove(name)) throw std::runtime_error("Could not delete '" + name + "'");
}

// The file's failures (missing, unreadable, not removable) take nothing and say nothing: the other program
// may be between two writes, and the file is looked at again next second.
void TransparentLink::takeTxFile() {
    const std::string& path = p_.settings.txFile;
    std::unique_ptr<TxFile> file = p_.files.open(path);
    const std::optional<FileIdentity> before = file ? file->identity() : std::nullopt;
    const std::optional<FileIdentity> previous = seen_;
    seen_ = before;
    if (!before) return;

    // Where it goes: into memory behind the bytes waiting there when it fits, else, once nothing waits at
    // all, to the spool file. Otherwise it stays where it is until the bytes before it have gone out.
    const auto size = static_cast<std::size_t>(before->size);
    const std::size_t inMemory = transBuffer_.size() - sent_;
    const bool intoMemory = size <= kTxFileLimit - inMemory;
    if (!intoMemory && waiting() != 0) return;

    const TxFile::Lease lease = file->takeWriteLease();
    if (lease == TxFile::Lease::Busy) return;  // a writer still has it open
    // Without leases the writer is taken to be done once the file has stood still for a tick.
    if (lease == TxFile::Lease::Refused && previous != before) return;

    if (!intoMemory) {
        // Renamed whole, nothing read: the same checks as after a read, then the spool file's name.
        if (file->identity() != before) return;
        if (lease == TxFile::Lease::Held && !file->leaseIntact()) return;
        if (p_.files.identityOf(path) != before) return;
        const std::string spool = spoolPath(path);
        if (!p_.files.rename(path, spool)) return;
        seen_.reset();
        file.reset();  // gives up the lease
        if (!takeSpool(spool)) throw std::runtime_error("Could not open '" + spool + "'");
        return;
    }

    // The file is read straight behind the waiting bytes and cut off again unless it is taken whole (also
    // when a step below throws: guarded() goes on with the next tick).
    transBuffer_.erase(transBuffer_.begin(), transBuffer_.begin() + static_cast<std::ptrdiff_t>(sent_));
    sent_ = 0;
    struct CutUnlessTaken {
        Bytes& buffer;
        std::size_t size;
        bool taken = false;
        ~CutUnlessTaken() {
            if (!taken) buffer.resize(size);
        }
    } cut{transBuffer_, inMemory};

    // One byte more than the file should hold shows a file that grew while it was read.
    const std::optional<std::size_t> got = file->read(0, size + 1, transBuffer_);
    if (!got || *got != size) return;
    if (file->identity() != before) return;
    if (lease == TxFile::Lease::Held && !file->leaseIntact()) return;  // another program opened it meanwhile
    // The name must still be this file: one renamed over it is taken at the next tick.
    if (p_.files.identityOf(path) != before) return;
    if (!p_.files.remove(path)) return;

    seen_.reset();
    cut.taken = true;
}

void TransparentLink::sendOrAnnounce() {
    Link& link = p_.link;
    const bool internet = link.activeModem == bearer::Internet;
    Bearer* b = link.bearerFor(link.activeModem);
    // The Globalstar bearer carries data only while its call is up: the state its row takes frame sets in.
    const bool globalstar = link.activeModem == bearer::GS && b &&
                            link.gsLink.state == b->profile().takesFrameSetsIn;
    if (internet || globalstar) {
        // The Internet bearer's send is sendInternet, the Globalstar bearer's SendGlobalstar to its server.
        // A closed socket keeps the bytes for a later tick.
        if (!b || (internet && !b->portOpen())) return;
        Bytes chunk;
        chunk.reserve(kChunk + 1);
        chunk.push_back(kTransparentData);
        // The spool's bytes first, then those in memory.
        std::size_t fromSpool = 0;
        bool spoolDone = false;
        if (spool_) {
            const std::size_t want = std::min(kChunk, spooled());
            const std::optional<std::size_t> got = spool_->read(spoolSent_, want, chunk);
            if (!got) {
                const std::string name = spoolName_;
                dropSpool();  // kept on disk: the next start tries it again
                throw std::runtime_error("Could not read '" + name + "'");
            }
            fromSpool = *got;
            spoolDone = fromSpool < want || spoolSent_ + fromSpool >= spoolSize_;  // a spool cut short ends
        }
        const std::span<const std::uint8_t> inMemory = transBuffer();
        const std::size_t n = !spool_ || spoolDone ? std::min(kChunk - fromSpool, inMemory.size()) : 0;
        chunk.insert(chunk.end(), inMemory.begin(), inMemory.begin() + static_cast<std::ptrdiff_t>(n));
        if (chunk.size() > 1) {
            b->send(chunk, false);
            if (globalstar) {
                // The call stays up while the server is active.
                link.gsLink.callReason = 1;
                const float now = p_.clock.secondsSinceMidnight();
                link.gsLink.lastRx = now;
                link.gsLink.lastKeepAlive = now;
            }
        }
        // Nothing waits for an answer: the chunk is not kept for repetition.
        sent_ += n;
        if (sent_ == transBuffer_.size()) {
            transBuffer_.clear();
            sent_ = 0;
        }
        if (spool_) {
            spoolSent_ += fromSpool;
            if (spoolDone) {
                spoolSent_ = spoolSize_;
                dropSpool();
            }
        }
        return;
    }
    // Another bearer is active: one test message at a time tells the server that data waits.
    if (testMessageQueued()) return;
    p_.log.addText1("<BUFFER> Transparent Test");
    p_.link.formBlock(msgtype::TransparentTest, 0, Bytes{}, 0, 1, p_.fix, false, "");
}

bool TransparentLink::testMessageQueued() const {
    for (const MsgRecord& e : p_.link.msgTable)
        if (e.length > 0 && !e.data.empty() && e.data[0] == msgtype::TransparentTest) return true;
    return false;
}

// ---- receiving: the RX file -----------------------------------------------------------------------------

// The item runs from its kind byte to the end of the frame set: the kind byte 254, the device ID (not
// examined) and the data. An item with no data is the server's link test.
void Link::transparentReceive(std::string_view bearer, const Bytes& item) {
    const std::string name(bearer);
    if (item.size() <= kItemHeader) {
        log_.addText1("<RX> " + name + " Transparent Link Test");
        return;
    }
    const Bytes data(item.begin() + kItemHeader, item.end());
    appendToRxFile(data);  // a failure is logged as a warning naming the file; the data is lost
    const std::size_t n = data.size();
    log_.addText1("<RX> " + name + " Transparent Link (" + std::to_string(n) +
                  (n == 1 ? " byte)" : " bytes)"));
}

}  // namespace tarvik
