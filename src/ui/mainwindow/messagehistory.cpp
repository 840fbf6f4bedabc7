#include "ui/mainwindow/messagehistory.h"

#include <fcntl.h>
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

std::optional<std::string> MessageHistory::write(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::string(std::strerror(errno));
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
    return failure;
}

}  // namespace tarvik
