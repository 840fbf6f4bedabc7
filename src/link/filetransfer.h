#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/eventlog.h"
#include "core/timehelpers.h"
#include "core/timer.h"
#include "link/link.h"
#include "link/linkports.h"
#include "link/sendfile.h"

namespace tarvik {

// What the file-transfer sender changes in the main window besides the message view: the locked compose
// box's progress line and its unlock when the file is through.
class FileTransferWindow {
public:
    virtual ~FileTransferWindow() = default;
    // The compose box, locked for the file, shows this line (Windows-1252 bytes).
    virtual void showFileProgress(const std::string& line) = 0;
    // The transfer ended: the compose box is enabled, emptied and given the focus if its button had it;
    // the button reads "&Send" and "&Send File" is enabled again.
    virtual void fileTransferEnded() = 0;
};

// The driver's file on its way to the server, outside the message table and the send slots: a start frame
// (transfer number, 24-bit size, bare name), then data blocks of at most 1024 bytes, each with its own
// CRC-16, straight to the Internet or the on-line Globalstar bearer; never over the RF radio, the
// satellite terminal or Iridium (the transfer waits while one of them is active). The server answers with
// file-transfer replies (kind 252): acknowledged byte counts, ranges to send again, and restarts. Three
// seconds without progress rewind to the first unacknowledged byte; six frames without progress mark the
// bearer failed, and the transfer goes on over the next one. One transfer at a time; nothing survives a
// restart of the program.
//
// `fileTimer_Timer` is the tick of `fileTimer` (off until a transfer starts); it switches the timer off
// first and on again with the interval the next step needs (1 ms after the start and after the start
// frame is acknowledged, 200 ms while waiting for a bearer or while Globalstar takes blocks, else 1 s).
class FileTransfer : public FileTransferReplies {
public:
    static constexpr std::size_t kBlock = 1024;  // bytes per data block at most
    static constexpr std::int32_t kGiveUp = 6;   // frames without progress before the bearer is failed
    static constexpr float kRewind = 3;          // seconds without progress before the rewind

    struct Parts {
        Link& link;  // activeModem, the link records, chooseActive, the Internet and Globalstar bearers
        Timer& fileTimer;
        TimeHelpers& time;  // the stamp clock and elapsedSeconds
        EventLog& log;
        LinkWindow& window;  // the message view (and the transmit lamp)
        FileTransferWindow& compose;
        SendFileSystem& files;
    };

    // What starting a transfer gave; the Send File command shows its boxes from it.
    struct Start {
        SendFileOpen::Outcome outcome = SendFileOpen::Outcome::NotFound;
        std::string reason;  // CannotOpen: why
        std::string name;    // Opened: the bare name as sent (Windows-1252 bytes)
    };

    // Connects itself to the link (replies, the outbox statistics) and to its timer's tick.
    explicit FileTransfer(Parts parts) : p_(parts) {
        p_.link.connectFileTransfer(*this);
        p_.fileTimer.onTimeout = [this] { fileTimer_Timer(); };
    }
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    // The Send File command's start: opens `path` (a regular file within kSendFileLimit), takes the next
    // transfer number (1 to 255, then 1 again, counting on across completed and cancelled transfers),
    // clears the progress and fires the timer in 1 ms. Nothing changes unless it opened.
    Start start(const std::string& path);
    // The driver's Cancel: no name, no file, transfer number 0; the timer stops at its next tick.
    void cancel();

    // One tick of fileTimer.
    void fileTimer_Timer();

    // A file-transfer reply: the parser's item from the kind byte 252 to the end of the frame set.
    void fileTransferReply(std::string_view bearer, const Bytes& reply) override;
    bool transferRunning() const override { return sendFileNo != 0; }

    // Whether the Globalstar serial transmit buffer is empty (blocks go out on Globalstar only then);
    // without it the buffer counts as empty.
    std::function<bool()> globalstarBufferEmpty;

    // The bare name of a path: what follows its last "/" or "\", in Windows-1252 with "?" for a
    // character the code does not have.
    static std::string bareName(const std::string& path);

    // ---- state (sendFileNo 0 = no transfer) ----
    std::string sendFileName;                    // the bare name, Windows-1252 bytes
    std::unique_ptr<SendFileSource> sendFileData;  // the open file
    std::int32_t sendFileAcked = 0;              // bytes acknowledged (the highest count seen)
    float sendFileTime = 0;                      // last start frame, progress or new re-send range
    std::int32_t sendFileOffset = 0;             // 1-based next block; 0 = start frame not acknowledged
    std::int32_t sendFileBlockLen = 0;           // the last normal block's length
    std::int32_t sendFileResendOffset = 0;       // 1-based start of a range to send again; 0 = none
    std::int32_t sendFileResendLen = 0;          // bytes of that range still to send
    std::int32_t sendFileTries = 0;              // frames since the last progress
    std::uint8_t sendFileNo = 0;                 // the running transfer's number 1..255
    std::uint8_t lastFileNo = 0;                 // the number the last transfer took (0: none yet)

private:
    std::int32_t fileSize() const;
    bool bearerSuitable() const;
    void giveUp();
    bool buildFrame(Bytes& frame);
    std::optional<Bytes> readBlock(std::int32_t offset, std::int32_t length);
    void sendFrame(const Bytes& frame);
    void rearm(int ms);
    void acknowledge(std::string_view bearer, const Bytes& reply);
    void complete();
    void end();
    float now() { return p_.time.clock().secondsSinceMidnight(); }

    Parts p_;
};

}  // namespace tarvik
