#include "link/outbox.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace tarvik::outbox {
namespace {

std::int32_t readInt16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int16_t>(std::uint16_t(b[at] | (std::uint16_t(b[at + 1]) << 8)));
}

std::int32_t readInt32(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) |
                      (std::uint32_t(b[at + 2]) << 16) | (std::uint32_t(b[at + 3]) << 24);
    return static_cast<std::int32_t>(v);
}

void putInt16(Bytes& out, std::int32_t v) {
    auto u = static_cast<std::uint16_t>(v);
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}

void putInt32(Bytes& out, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF));
}

std::string systemError(int err) {
    return std::strerror(err);
}

}  // namespace

int File::sync(RandomAccessFile& file) {
    if (beforeSync) beforeSync();
    return file.sync();
}

namespace {

// What one record's first bytes say of it, at `pos` of a file of `size` bytes.
struct RecordAt {
    std::size_t total = 0;  // bytes of the whole record; 0 when its length cannot be trusted
    bool wellFormed = false;  // status 0 or 1 and priority 0..10 (the reserved byte may be anything)
};

RecordAt recordAt(std::span<const std::uint8_t> file, std::size_t pos) {
    RecordAt r;
    const std::size_t size = file.size();
    if (size - pos < 3) return r;
    const std::int32_t recordLength = readInt16(file, pos + 1);
    // A record is never shorter than its fields and the type byte, nor does it run past the end.
    if (recordLength < kMinRecordLength) return r;
    const std::size_t total = static_cast<std::size_t>(recordLength) + 3;
    if (total > size - pos) return r;
    r.total = total;
    r.wellFormed = (file[pos] == kPending || file[pos] == kSent) && file[pos + 4] <= 10;
    return r;
}

}  // namespace

Scan scan(std::span<const std::uint8_t> file) {
    Scan s;
    std::size_t pos = 0;
    const std::size_t size = file.size();
    // Up to where the records after a damaged one are known to lead to a well-formed record or to the end.
    std::size_t trusted = 0;
    while (pos < size) {
        const RecordAt here = recordAt(file, pos);
        if (here.total == 0) break;  // torn, or a length that cannot be trusted: the rest is a damaged tail
        if (!here.wellFormed) {
            // A damaged record (a status or priority no writer puts there) is skipped by its length only
            // when that length leads on through whole records to a well-formed one or to the very end of
            // the file; otherwise the length itself may be the damage.
            if (pos >= trusted) {
                std::size_t q = pos + here.total;
                for (RecordAt next; q < size; q += next.total) {
                    next = recordAt(file, q);
                    if (next.total == 0 || next.wellFormed) break;
                }
                if (q < size && !recordAt(file, q).wellFormed) break;
                trusted = q;
            }
            ++s.damaged;
            pos += here.total;
            s.validLength = pos;
            continue;
        }
        if (file[pos + 3] != 0) {
            // The reserved byte rule: such a record is passed over and the records after it still count.
            ++s.skipped;
            pos += here.total;
            s.validLength = pos;
            continue;
        }
        Record r;
        r.status = file[pos];
        r.priority = file[pos + 4];
        r.pagerNumber = static_cast<std::int16_t>(readInt16(file, pos + 5));
        r.messageNumber = readInt32(file, pos + 7);
        auto first = file.begin() + static_cast<std::ptrdiff_t>(pos + kHeaderSize);
        r.data.assign(first, first + static_cast<std::ptrdiff_t>(here.total - kHeaderSize));
        r.position = static_cast<std::int32_t>(pos + 1);
        s.records.push_back(std::move(r));
        pos += here.total;
        s.validLength = pos;
    }
    return s;
}

std::optional<Bytes> encode(std::uint8_t status, std::int32_t priority, std::int32_t pagerNumber,
                            std::int32_t messageNumber, const Bytes& data) {
    if (data.empty() || data.size() > static_cast<std::size_t>(kMaxDataLength)) return std::nullopt;
    if (priority < 0 || priority > 10) return std::nullopt;
    Bytes out;
    out.reserve(kHeaderSize + data.size());
    out.push_back(status);
    putInt16(out, static_cast<std::int32_t>(data.size()) + 8);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(priority));
    putInt16(out, pagerNumber);
    putInt32(out, messageNumber);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

File::Loaded File::load() {
    Loaded result;
    Bytes bytes;
    {
        int err = 0;
        std::unique_ptr<RandomAccessFile> file = files_.open(path_, Files::Mode::Read, err);
        if (!file) {
            if (err == ENOENT || err == ENOTDIR) return result;  // no stored messages: normal
            result.result = Read::Failed;
            result.error = systemError(err);
            return result;
        }
        if (int failed = file->readAll(bytes)) {
            result.result = Read::Failed;
            result.error = systemError(failed);
            return result;
        }
    }
    result.scan = scan(bytes);
    result.result = Read::Ok;
    result.cutBytes = bytes.size() - result.scan.validLength;
    if (result.cutBytes > 0) {
        // A torn or damaged tail: cut it off, so that the records appended from now on follow the last
        // whole record and are read back at the next start.
        int err = 0;
        std::unique_ptr<RandomAccessFile> file = files_.open(path_, Files::Mode::Write, err);
        if (err == 0) err = file->truncate(static_cast<std::int64_t>(result.scan.validLength));
        if (err == 0) err = sync(*file);
        if (err != 0) result.cutError = systemError(err);
    }
    return result;
}

std::int32_t File::append(const Bytes& record) {
    if (record.empty()) throw std::runtime_error("Empty outbox record");
    int err = 0;
    std::unique_ptr<RandomAccessFile> file = files_.open(path_, Files::Mode::ReadWriteCreate, err);
    if (!file) throw OpenFailed(systemError(err));
    std::int64_t end = 0;
    if (int failed = file->size(end)) throw std::runtime_error(systemError(failed));
    if (end + static_cast<std::int64_t>(record.size()) >= std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("Outbox file too large");

    // First the whole record with the status "sent", then its status byte: a power cut in the middle of
    // the first write leaves a record that is never loaded (or a damaged tail the next start cuts off),
    // never a pending message with bytes missing.
    Bytes staged = record;
    staged[0] = kSent;
    err = file->writeAt(staged.data(), staged.size(), end);
    if (err == 0) err = sync(*file);
    if (err != 0) {
        // Leave no partial record behind.
        if (file->truncate(end) == 0) sync(*file);
        throw std::runtime_error(systemError(err));
    }
    if (record[0] != kSent) {
        err = file->writeAt(record.data(), 1, end);
        if (err == 0) err = sync(*file);
        if (err != 0) throw std::runtime_error(systemError(err));
    }
    return static_cast<std::int32_t>(end + 1);
}

void File::markSent(std::int32_t position) {
    markSent(std::vector<std::int32_t>{position});
}

void File::markSent(const std::vector<std::int32_t>& positions) {
    if (positions.empty()) return;
    int err = 0;
    std::unique_ptr<RandomAccessFile> file = files_.open(path_, Files::Mode::Write, err);
    if (!file) {
        if (err == ENOENT) return;
        throw OpenFailed(systemError(err));
    }
    std::int64_t size = 0;
    if (int failed = file->size(size)) throw std::runtime_error(systemError(failed));
    const std::uint8_t sent = kSent;
    bool written = false;
    for (std::int32_t position : positions) {
        // Never write past the end: the byte would extend the file with a zero-filled gap.
        if (position < 1 || static_cast<std::int64_t>(position) > size) continue;
        if (int failed = file->writeAt(&sent, 1, position - 1); failed != 0)
            throw std::runtime_error(systemError(failed));
        written = true;
    }
    if (!written) return;
    if (int failed = sync(*file); failed != 0) throw std::runtime_error(systemError(failed));
}

bool File::remove() {
    const int err = files_.remove(path_);
    return err == 0 || err == ENOENT;
}

}  // namespace tarvik::outbox
