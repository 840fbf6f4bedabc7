#include "link/txfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarvik {

namespace {

FileIdentity identityFrom(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

class PosixTxFile : public TxFile {
public:
    explicit PosixTxFile(int fd) : fd_(fd) {}
    ~PosixTxFile() override {
        if (leased_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        ::close(fd_);
    }
    PosixTxFile(const PosixTxFile&) = delete;
    PosixTxFile& operator=(const PosixTxFile&) = delete;

    std::optional<FileIdentity> identity() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return identityFrom(st);
    }

    Lease takeWriteLease() override {
        // The kernel signals the lease holder when another program opens the file; SIGIO would end this
        // program, SIGURG is ignored unless someone asks for it. The lease is held only for the moments
        // of one read and unlink, so the opener waits no longer than that.
        ::fcntl(fd_, F_SETSIG, SIGURG);
        if (::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) {
            leased_ = true;
            return Lease::Held;
        }
        return errno == EAGAIN ? Lease::Busy : Lease::Refused;
    }

    bool leaseIntact() override {
        // While a break is pending the kernel reports the type the lease is being broken to.
        return leased_ && ::fcntl(fd_, F_GETLEASE) == F_WRLCK;
    }

    std::optional<std::size_t> read(std::uint64_t offset, std::size_t limit, Bytes& into) override {
        const std::size_t start = into.size();
        std::size_t got = 0;
        while (got < limit) {
            const std::size_t want = std::min<std::size_t>(65536, limit - got);
            into.resize(start + got + want);
            const ssize_t n =
                ::pread(fd_, into.data() + start + got, want, static_cast<off_t>(offset + got));
            if (n < 0) {
                if (errno == EINTR) continue;
                into.resize(start);
                return std::nullopt;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        into.resize(start + got);
        return got;
    }

private:
    int fd_;
    bool leased_ = false;
};

}  // namespace

std::unique_ptr<TxFile> PosixTxFileSystem::open(const std::string& path) {
    if (path.empty()) return nullptr;
    // O_NONBLOCK: a FIFO put where the file belongs must not stop the program; it is no regular file
    // and is left alone.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixTxFile>(fd);
}

std::optional<FileIdentity> PosixTxFileSystem::identityOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identityFrom(st);
}

bool PosixTxFileSystem::remove(const std::string& path) {
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool PosixTxFileSystem::rename(const std::string& from, const std::string& to) {
    return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace tarvik
