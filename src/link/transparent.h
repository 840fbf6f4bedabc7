#pragma once

#include <cstddef>
#include <optional>
#include <span>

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
// file (reads it and deletes it) into `transBuffer` and sends the first 1024 bytes waiting, behind the kind
// byte 0x01, without acknowledgement, over the Internet or an on-line Globalstar link. While another
// bearer is active the bytes wait, and one data-less "Transparent Test" message (type 80) at a time goes
// through the link protocol instead, so the server learns that the unit has data.
//
// The file is taken only when no other program has it open: a write lease on it must be granted, and
// where the file system refuses leases, its size and modification time must be the same as at the
// previous tick. It is also taken only whole: a file larger than kTxFileLimit is refused with a log line
// and left in place, and a file that would grow the waiting bytes beyond kTxFileLimit stays in place until
// enough has gone out. Bytes leave `transBuffer` only when they are handed to the Internet socket while it
// is open, or to the Globalstar link while it is on line.
//
// The receiving half is `Link::transparentReceive` (the parser's kind-254 item).
class TransparentLink {
public:
    static constexpr std::size_t kChunk = 1024;           // data bytes per transparent frame
    static constexpr std::size_t kTxFileLimit = 1 << 20;  // bytes waiting at most, and the largest file

    struct Parts {
        Settings& settings;   // txFile
        Link& link;           // activeModem, gsLink, the message store, the Internet and Globalstar bearers
        TxFileSystem& files;  // the TX file
        EventLog& log;
        Clock& clock;       // the Globalstar link's stamps
        const GpsFix& fix;  // currentFix, for the type-80 message
    };

    explicit TransparentLink(Parts parts) : p_(parts) {}
    TransparentLink(const TransparentLink&) = delete;
    TransparentLink& operator=(const TransparentLink&) = delete;

    // The 1000 ms tick of transTimer: take the TX file, then send one chunk or queue the test message.
    void transTimer_Timer();

    // Bytes taken from the TX file and not sent yet; lost at exit. Valid until the next tick.
    std::span<const std::uint8_t> transBuffer() const {
        return {transBuffer_.data() + sent_, transBuffer_.size() - sent_};
    }

private:
    void takeTxFile();
    void sendOrAnnounce();
    bool testMessageQueued() const;

    Parts p_;
    // The bytes taken, of which the first sent_ have gone out. A chunk sent only moves sent_ on; the sent
    // bytes are dropped when the next file is added (or all have gone out), so the waiting megabyte is not
    // moved down by a kilobyte every second. transBuffer_ thus never holds more than kTxFileLimit + 1.
    Bytes transBuffer_;
    std::size_t sent_ = 0;
    std::optional<FileIdentity> seen_;     // the TX file at the previous tick (where leases are refused)
    std::optional<FileIdentity> refused_;  // the oversized file last reported, so it is reported once
};

}  // namespace tarvik
