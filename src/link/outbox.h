#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/files.h"

namespace tarvik {

// The outbox file "outbox.dat": the stored messages that must survive a restart until the server has them.
// A sequence of records with no file header, numbers little-endian:
//
//   offset  size  field
//   0       1     status: 1 = pending, 0 = sent
//   1       2     record length: bytes after this field = 8 + message length (16-bit signed)
//   3       1     reserved, 0 (a record with another value is skipped)
//   4       1     priority 0..10
//   5       2     pager number (16-bit signed)
//   7       4     message number (32-bit signed)
//   11      ...   the message: packet type byte, then its body
//
// Records are only appended; a delivered message's record has its status byte rewritten to 0.
namespace outbox {

inline constexpr std::int32_t kHeaderSize = 11;
inline constexpr std::int32_t kMinRecordLength = 9;      // 8 + at least the type byte
inline constexpr std::int32_t kMaxRecordLength = 32767;  // the 16-bit signed length field
inline constexpr std::int32_t kMaxDataLength = kMaxRecordLength - 8;
inline constexpr std::uint8_t kPending = 1;
inline constexpr std::uint8_t kSent = 0;

struct Record {
    std::uint8_t status = kPending;
    std::uint8_t priority = 0;
    std::int16_t pagerNumber = 0;
    std::int32_t messageNumber = 0;
    Bytes data;
    std::int32_t position = 0;  // 1-based byte position of the record in the file
};

// What a read of the file found: the readable records (reserved byte 0) in file order, how many bytes
// from the start hold whole records (everything after them is a torn or damaged tail), how many records
// with a non-zero reserved byte were skipped, and how many damaged records were skipped.
struct Scan {
    std::vector<Record> records;
    std::size_t validLength = 0;
    int skipped = 0;
    int damaged = 0;
};

// Reads a file's contents. A record is readable when its status is 0 or 1, its record length is at least
// 9 and lies within the file, and its priority is 0 to 10; a record with a non-zero reserved byte is
// skipped whole. A damaged record (another status or priority) is skipped whole when its length leads,
// through whole records, to a readable record or to the end of the file; reading ends at a record whose
// length is below 9 or runs past the end (a record torn by a power cut), and at a damaged record whose
// length leads nowhere readable.
Scan scan(std::span<const std::uint8_t> file);

// The bytes of one record, or nothing when the record could not be read back (a message that is empty or
// longer than the length field holds, or a priority outside 0..10).
std::optional<Bytes> encode(std::uint8_t status, std::int32_t priority, std::int32_t pagerNumber,
                            std::int32_t messageNumber, const Bytes& data);

// The file could not be opened (or created) for writing.
class OpenFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file itself. Every change reaches the disk before the call returns (fdatasync), so that a power cut
// can only damage the record being appended, at the end of the file. That record is written whole with the
// status "sent" first and made pending by a second write of its status byte: a torn record is never
// loaded, and the next start cuts off whatever cannot be read.
class File {
public:
    explicit File(std::string path, Files& files = posixFiles()) : path_(std::move(path)), files_(files) {}

    const std::string& path() const { return path_; }

    enum class Read { Missing, Failed, Ok };
    struct Loaded {
        Read result = Read::Missing;
        Scan scan;
        std::string error;         // the system's description when the read failed
        std::size_t cutBytes = 0;  // bytes of a damaged tail after the last whole record
        std::string cutError;      // the description when that tail could not be cut off
    };
    // Reads the whole file and cuts it back to its whole records.
    Loaded load();

    // Appends a record at the end of the file (created when missing) and returns its 1-based position.
    // A record that is not pending (status 0) is written in one step.
    // Throws OpenFailed when the file cannot be opened, std::runtime_error when it cannot be written (the
    // file is then cut back to what it was) or has grown beyond what a record position can address.
    std::int32_t append(const Bytes& record);

    // Rewrites the status byte of the record at a 1-based position to 0. A missing file is left missing.
    // Throws OpenFailed when the file exists but cannot be opened, std::runtime_error when the write fails.
    void markSent(std::int32_t position);
    // The same for several records with one open and one sync: every status byte is written before the
    // sync, so after it all of them are durable. Positions past the end are skipped.
    void markSent(const std::vector<std::int32_t>& positions);

    // Deletes the file; true when it is gone.
    bool remove();

    // Runs before each fdatasync: what the file holds then is what that sync makes durable. Empty in the
    // program; tests look at the file there.
    std::function<void()> beforeSync;

private:
    int sync(RandomAccessFile& file);

    std::string path_;
    Files& files_;
};

}  // namespace outbox
}  // namespace tarvik
