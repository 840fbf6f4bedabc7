#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

namespace tarvik {

// Keeps one running instance per program folder. The first start holds a lock on a file (flock: the
// system lets it go when the process ends, however it ends, and taking it writes nothing to disk) and listens
// on a local (Unix) socket; a second start sends one fixed message there and ends. Separate installations
// (and tests running in parallel) use separate folders and so do not see each other. Both files are named
// after a hash of the program folder, "tarvik-<hash>.lock" and the socket "tarvik-<hash>", and live in the
// user's own runtime folder (runtimeFolder()), where no other user can make or hold them.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& programFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now is the one instance; false when another instance holds the lock (it was
    // told to come to the front, see handedOver()). Without a runtime folder, or with a lock file that cannot
    // be opened at all, the terminal still starts (with a warning in the first case).
    bool claim();

    // After a refused claim: whether the instance that holds the lock took the message. When it did not
    // (it hangs, or is no terminal at all), a warning says so.
    bool handedOver() const { return handedOver_; }

    // $XDG_RUNTIME_DIR when it names a folder; otherwise "tarvik-<uid>" in the temporary folder, made with
    // mode 0700 and used only while it is this user's own folder that no one else may enter. Empty, with a
    // warning, when neither can be had.
    static QString runtimeFolder();

    static constexpr const char* kActivateMessage = "tarvik-activate\n";

signals:
    void activationRequested();

private:
    struct Peer {
        std::unique_ptr<QSocketNotifier> notifier;
        std::string received;
    };
    void acceptPeers();
    void readPeer(int fd);
    void dropPeer(int fd);
    bool notifyRunning();

    QString key_;
    std::string lockPath_;
    std::string socketPath_;
    bool handedOver_ = false;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> listening_;
    std::map<int, Peer> peers_;
};

}  // namespace tarvik
