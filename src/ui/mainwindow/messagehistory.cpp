#include "ui/mainwindow/messagehistory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvik {

std::string historyBlock(DateTime when, std::string_view sender, std::string_view text) {
    std::string block = "---" + when.format('/', ':');
    if (sender.empty()) {
        block += " SENT---";
    } else {
        block += " RECEIVED from ";
        block += sender;
        block += "---";
    }
    block += "\r\n";
    block += text;
    block += "\r\n";
    return block;
}

namespace {

// Makes `folder` and the missing folders above it, each with mode 0700. Failures are left to the open that
// follows, which reports them.
void makeFolders(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty()) return;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return;
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) makeFolders(folder.substr(0, slash));
    ::mkdir(folder.c_str(), 0700);
}

}  // namespace

bool MessageHistory::add(std::string_view block) {
    pending += block;
    if (pending.size() <= kPendingLimit) return false;
    // The cut moves on to the start of a line, and on to the next head line ("---...") when there is one,
    // so the text that stays begins with a whole block.
    const std::size_t excess = pending.size() - kPendingLimit;
    std::size_t cut = pending.find('\n', excess - 1);
    cut = cut == std::string::npos ? pending.size() : cut + 1;
    if (const std::size_t head = pending.find("\n---", cut - 1); head != std::string::npos) cut = head + 1;
    pending.erase(0, cut);
    const bool first = !dropping_;
    dropping_ = true;
    return first;
}

std::optional<std::string> MessageHistory::write(const std::string& path, bool makeFolder) {
    if (makeFolder) {
        const std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) makeFolders(path.substr(0, slash));
    }
    // Only a regular file is written; the text waits for one. A FIFO named as the history file would
    // otherwise hold the program in open(2) until another program reads it: O_NONBLOCK keeps the open
    // from waiting should the name change between the look and the open.
    const std::string notRegular = "Not a regular file";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return notRegular;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return std::string(std::strerror(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular;
    }
    std::optional<std::string> failure;
    while (!pending.empty()) {
        const ssize_t n = ::write(fd, pending.data(), pending.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = std::strerror(errno);
            break;
        }
        if (n == 0) {
            failure = "Nothing was written";
            break;
        }
        pending.erase(0, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (pending.empty()) dropping_ = false;
    return failure;
}

}  // namespace tarvik
