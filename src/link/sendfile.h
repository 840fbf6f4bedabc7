#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/bytes.h"

namespace tarvik {

// The file being sent to the server, held open for the whole transfer and read a block at a time, so a
// large file never sits in memory whole.
class SendFileSource {
public:
    virtual ~SendFileSource() = default;
    // The size the file had when it was opened; the transfer announces it and never reads past it.
    virtual std::int64_t size() const = 0;
    // `length` bytes from the 0-based `offset` (offset + length at most size()); nothing when they cannot
    // all be read (the file was cut short meanwhile, a read error), with the reason in lastError().
    virtual std::optional<Bytes> read(std::int64_t offset, std::size_t length) = 0;
    virtual std::string lastError() const = 0;
};

// What opening a file to send gave.
struct SendFileOpen {
    enum class Outcome {
        Opened,
        NotFound,    // nothing at the path, or the path cannot be examined
        CannotOpen,  // not a regular file (a folder, a FIFO, a device), or open(2) failed: `reason` says why
        TooLarge,    // more bytes than the transfer's 24-bit size and offset fields can carry
    };
    Outcome outcome = Outcome::NotFound;
    std::string reason;
    std::unique_ptr<SendFileSource> file;
};

// The largest file the transfer can carry: the start frame announces the size in 24 bits, and the empty
// data frame after the last block carries the offset size + 1, also in 24 bits.
inline constexpr std::int64_t kSendFileLimit = 0xFFFFFE;

// The file system as the Send File command sees it.
class SendFileSystem {
public:
    virtual ~SendFileSystem() = default;
    virtual SendFileOpen open(const std::string& path) = 0;
};

// The Linux file system. Only a regular file is opened (checked before and after opening, without ever
// blocking: a FIFO or a device is never read); it is read with pread(2) through a window of at most
// kWindow bytes, filled when the file is opened, so a small file is read whole at once.
class PosixSendFileSystem : public SendFileSystem {
public:
    static constexpr std::size_t kWindow = 64 * 1024;
    SendFileOpen open(const std::string& path) override;
};

}  // namespace tarvik
