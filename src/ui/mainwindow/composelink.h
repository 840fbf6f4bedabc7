#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvik {

// The identity of one queued outbound message: unique for the run, never reused when the message table
// entry is freed and taken again.
using MessageId = std::uint64_t;

// What starting a file transfer gave.
struct FileTransferStart {
    enum class Outcome {
        Started,
        NotFound,    // nothing at the path (or it cannot be examined)
        CannotOpen,  // not a regular file, or it cannot be opened: `reason` says why
        TooLarge,    // beyond what the transfer's 24-bit size field can announce
    };
    Outcome outcome = Outcome::NotFound;
    std::string reason;
    std::string name;  // Started: the bare file name as the server gets it (Windows-1252 bytes)
};

// What the compose box needs of the message link. Texts are Windows-1252 bytes.
class ComposeLink {
public:
    virtual ~ComposeLink() = default;

    // Queues the driver's typed message: type 254, event code 0, priority 3, the current position, not kept
    // in the outbox file, the text itself as display text. The queued entry, or nothing when it could not
    // be queued (the failure is logged by the link).
    virtual std::optional<MessageId> queueTypedMessage(const std::string& text) = 0;

    // Withdraws exactly that entry when it is still queued: frees it and, when a fragment of it is in a send
    // slot, marks that slot cancelled so that the server is told. Nothing when it is gone.
    virtual void withdraw(MessageId id) = 0;

    // Starts sending the file at `path` (the chosen path as the file system names it); nothing starts
    // unless the outcome is Started.
    virtual FileTransferStart startFileTransfer(const std::string& path) = 0;

    // A file transfer runs (the file-transfer timer is on).
    virtual bool fileTransferRunning() = 0;

    // Ends any file transfer: no file name, no data, transfer number 0; the transfer timer stops by itself.
    virtual void endFileTransfer() = 0;
};

}  // namespace tarvik
