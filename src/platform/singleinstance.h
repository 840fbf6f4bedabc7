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
// on a local (Unix) socket; a second start sends one fixed message there and ends. Separate installations (and
// tests running in parallel) use separate folders and so do not see each other. Both files live in the
// temporary folder, named after a hash of the program folder: "tarvik-<hash>.lock" and the socket
// "tarvik-<hash>" (the name a QLocalSocket would be given).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& programFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now is the one instance; false when another instance runs (it was told to
    // come to the front). A lock file that cannot be opened at all (no temporary folder) does not keep the
    // terminal from starting.
    bool claim();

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
    std::string socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> listening_;
    std::map<int, Peer> peers_;
};

}  // namespace tarvik
