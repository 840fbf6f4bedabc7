#include "link/outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Closes a descriptor when it leaves scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Writes all bytes at an offset, retrying short writes and interruptions; the errno of a failure.
int writeAll(int fd, const std::uint8_t* p, std::size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
        at += w;
    }
    return 0;
}

}  // namespace

int File::sync(int fd) {
    if (beforeSync) beforeSync();
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

Scan scan(std::span<const std::uint8_t> file) {
    Scan s;
    std::size_t pos = 0;
    const std::size_t size = file.size();
    while (size - pos >= 3) {
        std::uint8_t status = file[pos];
        std::int32_t recordLength = readInt16(file, pos + 1);
        if (status != kPending && status != kSent) break;
        if (recordLength < kMinRecordLength) break;
        std::size_t total = static_cast<std::size_t>(recordLength) + 3;
        if (total > size - pos) break;
        if (file[pos + 3] != 0) {
            // The reserved byte rule: such a record is passed over and the records after it still count.
            ++s.skipped;
            pos += total;
            s.validLength = pos;
            continue;
        }
        std::uint8_t priority = file[pos + 4];
        if (priority > 10) break;
        Record r;
        r.status = status;
        r.priority = priority;
        r.pagerNumber = static_cast<std::int16_t>(readInt16(file, pos + 5));
        r.messageNumber = readInt32(file, pos + 7);
        auto first = file.begin() + static_cast<std::ptrdiff_t>(pos + kHeaderSize);
        r.data.assign(first, first + (recordLength - 8));
        r.position = static_cast<std::int32_t>(pos + 1);
        s.records.push_back(std::move(r));
        pos += total;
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
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) return result;  // no stored messages: normal
            result.result = Read::Failed;
            result.error = systemError(errno);
            return result;
        }
        Fd guard(fd);
        std::uint8_t buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                result.result = Read::Failed;
                result.error = systemError(errno);
                return result;
            }
            if (n == 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }
    result.scan = scan(bytes);
    result.result = Read::Ok;
    result.cutBytes = bytes.size() - result.scan.validLength;
    if (result.cutBytes > 0) {
        // A torn or damaged tail: cut it off, so that the records appended from now on follow the last
        // whole record and are read back at the next start.
        int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        int err = fd < 0 ? errno : 0;
        Fd guard(fd);
        if (err == 0 && ::ftruncate(fd, static_cast<off_t>(result.scan.validLength)) != 0) err = errno;
        if (err == 0) err = sync(fd);
        if (err != 0) result.cutError = systemError(err);
    }
    return result;
}

std::int32_t File::append(const Bytes& record) {
    if (record.empty()) throw std::runtime_error("Empty outbox record");
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw OpenFailed(systemError(errno));
    Fd guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error(systemError(errno));
    const off_t end = st.st_size;
    if (end + static_cast<off_t>(record.size()) >= std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("Outbox file too large");

    // First the whole record with the status "sent", then its status byte: a power cut in the middle of
    // the first write leaves a record that is never loaded (or a damaged tail the next start cuts off),
    // never a pending message with bytes missing.
    Bytes staged = record;
    staged[0] = kSent;
    int err = writeAll(fd, staged.data(), staged.size(), end);
    if (err == 0) err = sync(fd);
    if (err != 0) {
        // Leave no partial record behind.
        if (::ftruncate(fd, end) == 0) sync(fd);
        throw std::runtime_error(systemError(err));
    }
    if (record[0] != kSent) {
        err = writeAll(fd, record.data(), 1, end);
        if (err == 0) err = sync(fd);
        if (err != 0) throw std::runtime_error(systemError(err));
    }
    return static_cast<std::int32_t>(end + 1);
}

void File::markSent(std::int32_t position) {
    markSent(std::vector<std::int32_t>{position});
}

void File::markSent(const std::vector<std::int32_t>& positions) {
    if (positions.empty()) return;
    int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return;
        throw OpenFailed(systemError(errno));
    }
    Fd guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error(systemError(errno));
    const std::uint8_t sent = kSent;
    bool written = false;
    for (std::int32_t position : positions) {
        // Never write past the end: the byte would extend the file with a zero-filled gap.
        if (position < 1 || static_cast<off_t>(position) > st.st_size) continue;
        if (int err = writeAll(fd, &sent, 1, static_cast<off_t>(position - 1)); err != 0)
            throw std::runtime_error(systemError(err));
        written = true;
    }
    if (!written) return;
    if (int err = sync(fd); err != 0) throw std::runtime_error(systemError(err));
}

bool File::remove() {
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tarvik::outbox
