#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace tarvik {

// The failure of `Files::append` for a path that names no regular file (beside the errno values).
inline constexpr int kNotRegularFile = -1;
// The text of a failure of `Files`: the system's description of an errno, or "Not a regular file".
std::string fileErrorText(int err);

// One open file of a `Files`, read and written at byte offsets. Every call returns 0 or the errno of the
// failure.
class RandomAccessFile {
public:
    virtual ~RandomAccessFile() = default;
    virtual int size(std::int64_t& out) = 0;
    // The whole contents.
    virtual int readAll(Bytes& out) = 0;
    // All n bytes at offset `at` (short writes and interruptions retried).
    virtual int writeAt(const std::uint8_t* p, std::size_t n, std::int64_t at) = 0;
    // The data written so far reach the disk (fdatasync).
    virtual int sync() = 0;
    virtual int truncate(std::int64_t length) = 0;
};

// The file operations of the program's own stores: the settings file, the waypoint file, the outbox and
// the transparent link's receive file. `posixFiles()` is the real file system; `MemoryFiles` keeps files
// in memory for the fuzz targets and for tests that look at what a store wrote, without a disk.
class Files {
public:
    virtual ~Files() = default;

    // The whole contents, or nothing when the file does not exist (nor its folder). Other failures throw
    // std::runtime_error with the system's description.
    virtual std::optional<std::string> readWhole(const std::string& path) = 0;

    // Replaces the contents so that a crash leaves either the old or the new contents whole (on the real
    // file system: path + ".tmp" written, synced, renamed over the file, the folder synced).
    // `beforeRename` runs when the new contents are complete, before they replace the old (tests interrupt
    // the write there). Throws std::runtime_error with the system's description on a failure, leaving the
    // old contents.
    virtual void replace(const std::string& path, std::string_view contents,
                         const std::function<void()>& beforeRename = {}) = 0;

    // Creates an empty file when none exists; 0 or the errno.
    virtual int createIfMissing(const std::string& path) = 0;

    // Appends bytes, creating the file when missing; 0 or the errno, kNotRegularFile when the path names
    // something else than a regular file (a FIFO, a device, a folder), which is never written to: a FIFO
    // that nobody reads would stop the program.
    virtual int append(const std::string& path, const Bytes& data) = 0;

    enum class Mode { Read, Write, ReadWriteCreate };
    // Opens a file for reading, for writing, or for both (created when missing); nothing and the errno
    // in `err` on a failure (ENOENT when it is missing and not to be created).
    virtual std::unique_ptr<RandomAccessFile> open(const std::string& path, Mode mode, int& err) = 0;

    // Deletes a file; 0 or the errno (ENOENT when there was none).
    virtual int remove(const std::string& path) = 0;

    // True when the file exists and its mode gives no one the right to write it (no write bit at all): an
    // administrator's way to lock it. Decided by the mode bits alone, never by access(2), which lets root
    // write anything. A symbolic link counts as the file it names.
    virtual bool readOnly(const std::string& path) = 0;
};

// The real file system.
Files& posixFiles();

// Files kept in memory: a path names a file whatever its folder. Failures can be injected per path.
class MemoryFiles : public Files {
public:
    std::optional<std::string> readWhole(const std::string& path) override;
    void replace(const std::string& path, std::string_view contents,
                 const std::function<void()>& beforeRename = {}) override;
    int createIfMissing(const std::string& path) override;
    int append(const std::string& path, const Bytes& data) override;
    std::unique_ptr<RandomAccessFile> open(const std::string& path, Mode mode, int& err) override;
    int remove(const std::string& path) override;
    bool readOnly(const std::string&) override { return false; }  // files in memory have no mode

    // The contents of a file, or nothing when there is none.
    const Bytes* find(const std::string& path) const;
    std::size_t sizeOf(const std::string& path) const;

    // Every operation on this path fails with this errno (0: none).
    std::map<std::string, int> failures;

private:
    int failure(const std::string& path) const;
    std::map<std::string, std::shared_ptr<Bytes>> files_;
};

}  // namespace tarvik
