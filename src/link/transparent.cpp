#include "link/transparent.h"

#include <algorithm>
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
    guarded(p_.log, "transTimer", [&] { takeTxFile(); });
    if (transBuffer().empty()) return;
    guarded(p_.log, "transTimer", [&] { sendOrAnnounce(); });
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

    const TxFile::Lease lease = file->takeWriteLease();
    if (lease == TxFile::Lease::Busy) return;  // a writer still has it open
    // Without leases the writer is taken to be done once the file has stood still for a tick.
    if (lease == TxFile::Lease::Refused && previous != before) return;

    const auto size = static_cast<std::size_t>(before->size);
    if (size > kTxFileLimit) {
        if (refused_ != before) {
            refused_ = before;
            p_.log.addText1("<WARNING> Transparent link file '" + path + "' not sent: " +
                            std::to_string(size) + " bytes, more than " + std::to_string(kTxFileLimit));
        }
        return;
    }
    const std::size_t waiting = transBuffer_.size() - sent_;
    if (size > kTxFileLimit - waiting) return;  // waits until enough has gone out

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
    } cut{transBuffer_, waiting};

    // One byte more than the file should hold shows a file that grew while it was read.
    const std::optional<std::size_t> got = file->read(size + 1, transBuffer_);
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
        const std::span<const std::uint8_t> waiting = transBuffer();
        const std::size_t n = std::min(kChunk, waiting.size());
        Bytes chunk;
        chunk.reserve(n + 1);
        chunk.push_back(kTransparentData);
        chunk.insert(chunk.end(), waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(n));
        b->send(chunk, false);
        if (globalstar) {
            // The call stays up while the server is active.
            link.gsLink.callReason = 1;
            const float now = p_.clock.secondsSinceMidnight();
            link.gsLink.lastRx = now;
            link.gsLink.lastKeepAlive = now;
        }
        // Nothing waits for an answer: the chunk is not kept for repetition.
        sent_ += n;
        if (sent_ == transBuffer_.size()) {
            transBuffer_.clear();
            sent_ = 0;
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
