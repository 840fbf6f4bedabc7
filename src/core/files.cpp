/*
 * Carries out the operations of Files twice, once with POSIX calls and once on byte buffers in
 * memory. On the POSIX side an operation that needs a descriptor closes it before it ends, except
 * that open hands it to a PosixFile, which closes it when destroyed. On the memory side the path
 * table and the open handles share one buffer per file. readWhole and replace throw on a failure,
 * while append, open, remove and the calls on an open file hand back an error code.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tarvik {
namespace {

[[noreturn]] void throwErrno(int err) {
    throw std::runtime_error(std::generic_category().message(err));
}

class PosixFile : public RandomAccessFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    // Each object owns its descriptor; a copy would close the same number a second time.
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;
    ~PosixFile() override { ::close(fd_); }

    int size(std::int64_t& out) override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return errno;
        out = st.st_size;
        return 0;
    }

    // Reads on from the descriptor's own offset, which writeAt leaves alone because pwrite takes
    // its position as an argument.
    int readAll(Bytes& out) override {
        out.clear();
        std::uint8_t buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (n == 0) return 0;
            out.insert(out.end(), buffer, buffer + n);
        }
    }

    int writeAt(const std::uint8_t* p, std::size_t n, std::int64_t at) override {
        // A short write moves p and at forward by the same amount: if 4 of 10 bytes at offset 100
        // are taken, 6 are left to write at 104.
        while (n > 0) {
            ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(at));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            // No progress is reported as an error, since trying again could loop for ever.
            if (w == 0) return EIO;
            p += w;
            n -= static_cast<std::size_t>(w);
            at += w;
        }
        return 0;
    }

    int sync() override {
        while (::fdatasync(fd_) != 0) {
            if (errno != EINTR) return errno;
        }
        return 0;
    }

    int truncate(std::int64_t length) override {
        return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

class PosixFiles : public Files {
public:
    std::optional<std::string> readWhole(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A missing folder in the path gives ENOENT, a plain file in a folder's place ENOTDIR;
            // either way there is no such file.
            if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
            throwErrno(errno);
        }
        std::string data;
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Saved first, as close may set errno itself.
                int err = errno;
                ::close(fd);
                throwErrno(err);
            }
            if (n == 0) break;
            data.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return data;
    }

    void replace(const std::string& path, std::string_view contents,
                 const std::function<void()>& beforeRename) override {
        namespace fs = std::filesystem;
        std::string target = path;
        std::error_code ec;
        // A rename onto a link would replace the link itself, so the file it points to becomes the
        // target and the link stays.
        if (fs::is_symlink(path, ec)) {
            fs::path resolved = fs::weakly_canonical(path, ec);
            if (!ec) target = resolved.string();
        }

        // A new file is private to its owner; an existing one hands its permission bits on to the
        // replacement.
        mode_t mode = 0600;
        bool existed = false;
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
            existed = true;
        } else if (errno != ENOENT) {
            throwErrno(errno);
        }

        // Placed in the target's own folder, since rename works only within one file system.
        const std::string temp = target + ".tmp";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throwErrno(errno);
        // The error comes by value, read from errno before close and unlink can change it.
        // throwErrno does not return, so a call of fail ends the method.
        auto fail = [&](int err) {
            if (fd >= 0) ::close(fd);
            ::unlink(temp.c_str());
            throwErrno(err);
        };
        // The mode given to open counts only for a newly created file and is cut by the umask; a
        // leftover temp file would otherwise keep its old mode.
        if (::fchmod(fd, mode) != 0) fail(errno);
        if (existed) {
            // Keeps the owner when we may (a privileged process writing another user's file); otherwise the
            // file is already ours.
            int kept = ::fchown(fd, st.st_uid, st.st_gid);
            (void)kept;
        }
        std::size_t done = 0;
        while (done < contents.size()) {
            ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            done += static_cast<std::size_t>(n);
        }
        // The contents must be on disk before the rename, or a crash could leave the name pointing
        // at incomplete data.
        if (::fsync(fd) != 0) fail(errno);
        int closed = ::close(fd);
        // Marks the descriptor as gone, so that a later fail does not close it again.
        fd = -1;
        if (closed != 0) fail(errno);

        if (beforeRename) {
            // An exception from the callback reaches the caller after the temp file is removed,
            // with the target untouched.
            try {
                beforeRename();
            } catch (...) {
                ::unlink(temp.c_str());
                throw;
            }
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);

        // Make the rename itself durable. The new contents are in place either way, so a folder that cannot
        // be synced does not turn the write into a failure.
        fs::path folder = fs::path(target).parent_path();
        int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

    int createIfMissing(const std::string& path) override {
        // O_EXCL makes the check and the creation one step; a file that is already there counts as
        // success and keeps its contents.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return errno == EEXIST ? 0 : errno;
        ::close(fd);
        return 0;
    }

    int append(const std::string& path, const Bytes& data) override {
        struct stat st {};
        // Looked at before opening, because opening a folder, or a FIFO without a reader, for
        // writing fails with an errno of its own instead of kNotRegularFile.
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return kNotRegularFile;
        // O_NONBLOCK: should the name become a FIFO after the look above, the open still returns at once
        // (and the file is refused below). It changes nothing for a regular file.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return errno;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return kNotRegularFile;
        }
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                ::close(fd);
                return err;
            }
            done += static_cast<std::size_t>(w);
        }
        // A delayed write error may show only at close.
        if (::close(fd) != 0) return errno;
        return 0;
    }

    bool readOnly(const std::string& path) override {
        struct stat st {};
        // One write bit is enough for false: 0444 is read-only, 0464 is not. A missing file gives
        // false too.
        return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    }

    std::unique_ptr<RandomAccessFile> open(const std::string& path, Mode mode, int& err) override {
        int flags = O_CLOEXEC;
        switch (mode) {
            case Mode::Read:
                flags |= O_RDONLY;
                break;
            case Mode::Write:
                flags |= O_WRONLY;
                break;
            case Mode::ReadWriteCreate:
                flags |= O_RDWR | O_CREAT;
                break;
        }
        // No mode truncates, so bytes that are not overwritten stay in place; 0644 matters only
        // where O_CREAT is set.
        const int fd = ::open(path.c_str(), flags, 0644);
        if (fd < 0) {
            err = errno;
            return nullptr;
        }
        err = 0;
        return std::make_unique<PosixFile>(fd);
    }

    int remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
};

// A file of MemoryFiles, open: it keeps the contents alive while a remove takes the name away, as an open
// descriptor does.
class MemoryFile : public RandomAccessFile {
public:
    MemoryFile(std::shared_ptr<Bytes> contents, bool writable)
        : contents_(std::move(contents)), writable_(writable) {}

    int size(std::int64_t& out) override {
        out = static_cast<std::int64_t>(contents_->size());
        return 0;
    }
    int readAll(Bytes& out) override {
        out = *contents_;
        return 0;
    }
    int writeAt(const std::uint8_t* p, std::size_t n, std::int64_t at) override {
        if (!writable_) return EBADF;
        if (at < 0) return EINVAL;
        const std::size_t start = static_cast<std::size_t>(at);
        // A write past the end fills the gap with zeros, as on disk: 2 bytes at offset 5 of a
        // 3-byte file make it 7 bytes long, with offsets 3 and 4 zero.
        if (contents_->size() < start + n) contents_->resize(start + n);
        std::copy(p, p + n, contents_->begin() + static_cast<std::ptrdiff_t>(start));
        return 0;
    }
    int sync() override { return 0; }
    int truncate(std::int64_t length) override {
        if (!writable_) return EINVAL;
        if (length < 0) return EINVAL;
        contents_->resize(static_cast<std::size_t>(length));
        return 0;
    }

private:
    std::shared_ptr<Bytes> contents_;
    bool writable_;
};

}  // namespace

std::string fileErrorText(int err) {
    return err == kNotRegularFile ? std::string("Not a regular file") : std::generic_category().message(err);
}

Files& posixFiles() {
    static PosixFiles files;
    return files;
}

int MemoryFiles::failure(const std::string& path) const {
    auto it = failures.find(path);
    return it == failures.end() ? 0 : it->second;
}

std::optional<std::string> MemoryFiles::readWhole(const std::string& path) {
    if (int err = failure(path)) throwErrno(err);
    const Bytes* contents = find(path);
    if (!contents) return std::nullopt;
    return std::string(contents->begin(), contents->end());
}

void MemoryFiles::replace(const std::string& path, std::string_view contents,
                          const std::function<void()>& beforeRename) {
    if (int err = failure(path)) throwErrno(err);
    // A new buffer instead of a change in place: handles opened earlier keep the old contents, as
    // descriptors do after a rename. The table changes only once beforeRename has returned, so a
    // throw there keeps the old file.
    auto fresh = std::make_shared<Bytes>(contents.begin(), contents.end());
    if (beforeRename) beforeRename();
    files_[path] = std::move(fresh);
}

int MemoryFiles::createIfMissing(const std::string& path) {
    if (int err = failure(path)) return err;
    if (!files_.count(path)) files_[path] = std::make_shared<Bytes>();
    return 0;
}

int MemoryFiles::append(const std::string& path, const Bytes& data) {
    if (int err = failure(path)) return err;
    auto& file = files_[path];
    // The lookup adds a null pointer for an unknown path, which needs a buffer before use. A
    // buffer already there is extended in place, so open handles see the added bytes.
    if (!file) file = std::make_shared<Bytes>();
    file->insert(file->end(), data.begin(), data.end());
    return 0;
}

std::unique_ptr<RandomAccessFile> MemoryFiles::open(const std::string& path, Mode mode, int& err) {
    err = failure(path);
    if (err) return nullptr;
    auto it = files_.find(path);
    if (it == files_.end()) {
        if (mode != Mode::ReadWriteCreate) {
            err = ENOENT;
            return nullptr;
        }
        it = files_.emplace(path, std::make_shared<Bytes>()).first;
    }
    return std::make_unique<MemoryFile>(it->second, mode != Mode::Read);
}

int MemoryFiles::remove(const std::string& path) {
    if (int err = failure(path)) return err;
    return files_.erase(path) ? 0 : ENOENT;
}

// Takes no notice of injected failures, so the contents of a path set to fail can still be looked
// at. Rely on the pointer only until the file is replaced or removed.
const Bytes* MemoryFiles::find(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : it->second.get();
}

std::size_t MemoryFiles::sizeOf(const std::string& path) const {
    const Bytes* contents = find(path);
    return contents ? contents->size() : 0;
}

}  // namespace tarvik
