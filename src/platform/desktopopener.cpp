#include "platform/desktopopener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace tarvik {

DesktopOpener::DesktopOpener(QObject* parent, std::string program)
    : QObject(parent), program_(std::move(program)) {
    poll_.setInterval(500);
    connect(&poll_, &QTimer::timeout, this, [this] { poll(); });
}

bool DesktopOpener::open(const std::string& path, std::string* reason) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing to read, and none of our descriptors beyond the standard ones goes with it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* argv[] = {program_.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, program_.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        if (reason) *reason = std::strerror(err);
        return false;
    }
    running_.push_back({pid, path});
    if (!poll_.isActive()) poll_.start();
    return true;
}

void DesktopOpener::poll() {
    std::vector<std::pair<std::string, std::string>> failures;  // told once the list is settled: a
                                                                // receiver may open a modal box
    for (auto it = running_.begin(); it != running_.end();) {
        int status = 0;
        const pid_t done = ::waitpid(it->pid, &status, WNOHANG);
        if (done == 0) {
            ++it;
            continue;
        }
        std::string how;
        if (done < 0)
            how = std::strerror(errno);
        else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            how = "exit code " + std::to_string(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            how = "signal " + std::to_string(WTERMSIG(status));
        if (!how.empty()) failures.emplace_back(it->path, how);
        it = running_.erase(it);
    }
    if (running_.empty()) poll_.stop();
    for (const auto& [path, how] : failures)
        if (failed) failed(path, how);
}

}  // namespace tarvik
