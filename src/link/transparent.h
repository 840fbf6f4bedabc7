#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/eventlog.h"
#include "core/gpsfix.h"
#include "core/settings.h"
#include "link/link.h"
#include "link/txfile.h"

namespace tarvik {

// The sending half of the transparent link: another program on the vehicle computer hands raw bytes to the
// server by writing them into the TX file ([GENERAL] TXFile). Once a second `transTimer_Timer` takes the
// file and sends the next 1024 bytes waiting, behind the kind byte 0x01, without acknowledgement, over the
// Internet or an on-line Globalstar link. While another bearer is active the bytes wait, and one data-less
// "Transparent Test" message (type 80) at a time goes through the link protocol instead, so the server
// learns that the unit has data.
//
// The file is taken only when no other program has it open: a write lease on it must be granted, and
// where the file system refuses leases, its size and modification time must be the same as at the
// previous tick. A file that fits beside the bytes waiting in memory (kTxFileLimit in all) is read into
// memory and deleted; a larger one is taken, once nothing else waits, by renaming it to the spool file
// beside it (TX file + ".spool"), which is then sent by offset and deleted when it has all gone out, so a
// file of any size goes out with at most kTxFileLimit held in memory. A file that fits neither way stays in
// place until the bytes before it have gone out. Bytes leave only when they are handed to the Internet
// socket while it is open, or to the Globalstar link while it is on line. A spool file left by a program
// that stopped before it had sent it all is taken at the first tick and sent again from its start.
//
// The receiving half is `Link::transparentReceive` (the parser's kind-254 item).
class TransparentLink {
public:
    static constexpr std::size_t kChunk = 1024;           // data bytes per transparent frame
    static constexpr std::size_t kTxFileLimit = 1 << 20;  // bytes waiting in memory at most

    struct Parts {
        Settings& settings;   // txFile
        Link& link;           // activeModem, gsLink, the message store, the Internet and Globalstar bearers
        TxFileSystem& files;  // the TX file and the spool file
        EventLog& log;
        Clock& clock;       // the Globalstar link's stamps
        const GpsFix& fix;  // currentFix, for the type-80 message
    };

    explicit TransparentLink(Parts parts) : p_(parts) {}
    TransparentLink(const TransparentLink&) = delete;
    TransparentLink& operator=(const TransparentLink&) = delete;

    // The 1000 ms tick of transTimer: take the TX file, then send one chunk or queue the test message.
    void transTimer_Timer();

    // The spool file of a TX file.
    static std::string spoolPath(const std::string& txFile) { return txFile + ".spool"; }

    // Bytes taken and not sent yet: the rest of the spool file, then those in memory (lost at exit).
    std::size_t waiting() const { return spooled() + transBuffer().size(); }
    // The bytes of the spool file not sent yet.
    std::size_t spooled() const { return spool_ ? spoolSize_ - spoolSent_ : 0; }
    // The bytes waiting in memory, behind the spool's. Valid until the next tick.
    std::span<const std::uint8_t> transBuffer() const {
        return {transBuffer_.data() + sent_, transBuffer_.size() - sent_};
    }

private:
    void takeTxFile();
    void takeLeftSpool();
    bool takeSpool(const std::string& path);
    void dropSpool();
    void sendOrAnnounce();
    bool testMessageQueued() const;

    Parts p_;
    // The bytes taken into memory, of which the first sent_ have gone out. A chunk sent only moves sent_ on;
    // the sent bytes are dropped when the next file is added (or all have gone out), so the waiting
    // megabyte is not moved down by a kilobyte every second. transBuffer_ thus never holds more than
    // kTxFileLimit + 1.
    Bytes transBuffer_;
    std::size_t sent_ = 0;
    // The spool file being sent (its bytes go before those in memory), its name, size and bytes sent.
    std::unique_ptr<TxFile> spool_;
    std::string spoolName_;
    std::size_t spoolSize_ = 0;
    std::size_t spoolSent_ = 0;
    bool leftSpoolLooked_ = false;       // a spool left by an earlier run is looked for at the first tick
    std::optional<FileIdentity> seen_;  // the TX file at the previous tick (where leases are refused)
};

}  // namespace tarvik
