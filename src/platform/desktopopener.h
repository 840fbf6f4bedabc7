#pragma once

#include <sys/types.h>

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

// Opens a file with the desktop's handler for its type (xdg-open) the way the user would: started without
// a shell (the path is one argument, whatever it holds), not waited for, and not ended with this program
// (an editor it started stays open). The opener is a child of ours rather than a detached process so that
// its exit status can be read: an opener that ends without success (no handler for the type, no desktop)
// is reported, not lost.
class DesktopOpener : public QObject {
public:
    explicit DesktopOpener(QObject* parent = nullptr, std::string program = "xdg-open");

    // Starts the opener for `path`. False, with the system's reason, when it cannot be started at all (not
    // installed).
    bool open(const std::string& path, std::string* reason = nullptr);
    // Called once for each opener that ended without success: the path it was given and how it ended
    // ("exit code 3", "signal 9").
    std::function<void(const std::string& path, const std::string& how)> failed;
    const std::string& program() const { return program_; }

private:
    void poll();

    struct Running {
        pid_t pid;
        std::string path;
    };
    std::string program_;
    std::vector<Running> running_;
    QTimer poll_;  // runs while an opener does
};

}  // namespace tarvik
