#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/bytes.h"

namespace tarvik {

// Which file a path named at one moment, and how it looked: enough to tell that a file was replaced,
// grew or was written to between two looks.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The transparent link's TX file, opened for reading. Closing it (destroying the object) gives up the
// lease.
class TxFile {
public:
    virtual ~TxFile() = default;

    // A write lease is granted only while no other descriptor has the file open: Held. Busy: another
    // program still has it open (a writer that has not finished). Refused: this file system or this
    // file does not give leases (not the file's owner, a network file system, leases switched off).
    enum class Lease { Held, Busy, Refused };

    // The open file as it is now; nothing when it is not a regular file or cannot be examined.
    virtual std::optional<FileIdentity> identity() = 0;
    virtual Lease takeWriteLease() = 0;
    // Whether the lease is still held whole: false once another program has started to open the file.
    virtual bool leaseIntact() = 0;
    // Appends up to `limit` bytes from `offset` on to `into` and says how many (fewer at the end of the
    // file); nothing when reading fails, `into` then as it was. Appending lets the reader put the file
    // straight behind the bytes already waiting, without a copy of its own.
    virtual std::optional<std::size_t> read(std::uint64_t offset, std::size_t limit, Bytes& into) = 0;
};

// The file system as the transparent link sees it.
class TxFileSystem {
public:
    virtual ~TxFileSystem() = default;

    // The file at `path` opened for reading, or nullptr when there is none or it cannot be opened.
    virtual std::unique_ptr<TxFile> open(const std::string& path) = 0;
    // What `path` names now (without opening it), or nothing.
    virtual std::optional<FileIdentity> identityOf(const std::string& path) = 0;
    // Removes the name `path`; false when that fails.
    virtual bool remove(const std::string& path) = 0;
    // Gives the file `from` the name `to` (in the same folder), replacing what `to` named; false when
    // that fails.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
};

// The Linux file system: open(2) without following into FIFOs or devices, fcntl(F_SETLEASE) leases,
// unlink(2), rename(2).
class PosixTxFileSystem : public TxFileSystem {
public:
    std::unique_ptr<TxFile> open(const std::string& path) override;
    std::optional<FileIdentity> identityOf(const std::string& path) override;
    bool remove(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
};

}  // namespace tarvik
