#include "link/sendfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvik {
namespace {

std::string reasonOf(int error) {
    return std::strerror(error);
}

// Why a file that is there is not sent: only regular files have a fixed size to announce, and reading
// anything else (a FIFO without a writer, a terminal) could block the window thread.
std::string notRegular(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return reasonOf(EISDIR);
    return "Not a regular file";
}

class PosixSendFile : public SendFileSource {
public:
    PosixSendFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    ~PosixSendFile() override { ::close(fd_); }
    PosixSendFile(const PosixSendFile&) = delete;
    PosixSendFile& operator=(const PosixSendFile&) = delete;

    std::int64_t size() const override { return size_; }
    std::string lastError() const override { return error_; }

    std::optional<Bytes> read(std::int64_t offset, std::size_t length) override {
        if (offset < 0 || offset > size_ || static_cast<std::int64_t>(length) > size_ - offset) {
            error_ = "Read beyond the end of the file";
            return std::nullopt;
        }
        const auto end = offset + static_cast<std::int64_t>(length);
        if (offset < windowStart_ || end > windowStart_ + static_cast<std::int64_t>(window_.size())) {
            if (!fill(offset, std::max(length, PosixSendFileSystem::kWindow))) return std::nullopt;
        }
        const auto from = window_.begin() + (offset - windowStart_);
        return Bytes(from, from + static_cast<std::ptrdiff_t>(length));
    }

    // Reads up to `want` bytes from `offset` (never past the announced size) into the window.
    bool fill(std::int64_t offset, std::size_t want) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(want),
                                                                      size_ - offset));
        window_.resize(n);
        windowStart_ = offset;
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, window_.data() + got, n - got, offset + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                error_ = r < 0 ? reasonOf(errno) : "The file is shorter than when the transfer started";
                window_.clear();
                return false;
            }
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

private:
    int fd_;
    std::int64_t size_;
    Bytes window_;
    std::int64_t windowStart_ = 0;
    std::string error_;
};

}  // namespace

SendFileOpen PosixSendFileSystem::open(const std::string& path) {
    SendFileOpen out;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        out.outcome = SendFileOpen::Outcome::NotFound;
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.outcome = SendFileOpen::Outcome::CannotOpen;
        out.reason = notRegular(st);
        return out;
    }
    // O_NONBLOCK: should the name have become a FIFO since the look above, the open still returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        out.outcome = SendFileOpen::Outcome::CannotOpen;
        out.reason = reasonOf(errno);
        return out;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.outcome = SendFileOpen::Outcome::CannotOpen;
        out.reason = S_ISREG(st.st_mode) ? reasonOf(errno) : notRegular(st);
        ::close(fd);
        return out;
    }
    if (st.st_size > kSendFileLimit) {
        ::close(fd);
        out.outcome = SendFileOpen::Outcome::TooLarge;
        return out;
    }
    auto file = std::make_unique<PosixSendFile>(fd, static_cast<std::int64_t>(st.st_size));
    if (!file->fill(0, kWindow)) {
        out.outcome = SendFileOpen::Outcome::CannotOpen;
        out.reason = file->lastError();
        return out;
    }
    out.outcome = SendFileOpen::Outcome::Opened;
    out.file = std::move(file);
    return out;
}

}  // namespace tarvik
