#include "platform/singleinstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>

#include "platform/logcategory.h"

namespace tarvik {

namespace {

// The address of a local socket at `path`; false when the path does not fit.
bool localAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Writes all of `data` to a connected socket within `ms` milliseconds.
bool writeAll(int fd, const char* data, std::size_t size, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        const int left = ms - int(timer.elapsed());
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, left);
    }
    return true;
}

}  // namespace

SingleInstance::SingleInstance(const QString& programFolder, QObject* parent) : QObject(parent) {
    QByteArray hash =
        QCryptographicHash::hash(QDir(programFolder).canonicalPath().toUtf8(), QCryptographicHash::Sha1);
    key_ = QStringLiteral("tarvik-") + QString::fromLatin1(hash.toHex().left(16));
}

QString SingleInstance::runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) return runtime;
    // A folder of our own in the temporary folder. Anyone may have made that name first: it is used only
    // when it is a real folder (no link) of this user's that no one else may enter.
    const QString folder = QDir::temp().filePath(QStringLiteral("tarvik-%1").arg(::getuid()));
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)) {
        qCWarning(lcInstance).noquote()
            << QStringLiteral(
                   "No runtime folder of this user's own: XDG_RUNTIME_DIR names none and %1 is "
                   "another's or no folder; this start runs without the check for another instance")
                   .arg(folder);
        return {};
    }
    return folder;
}

SingleInstance::~SingleInstance() {
    while (!peers_.empty())
        dropPeer(peers_.begin()->first);
    if (listenFd_ >= 0) {
        listening_.reset();
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());  // still held by this instance: the lock is not let go yet
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::claim() {
    const QString folder = runtimeFolder();
    if (folder.isEmpty()) return true;
    const QDir dir(folder);
    lockPath_ = QFile::encodeName(dir.filePath(key_ + QStringLiteral(".lock"))).toStdString();
    socketPath_ = QFile::encodeName(dir.filePath(key_)).toStdString();
    // A lock, not the file, says an instance runs: a file left by a killed instance holds no lock.
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(lockFd_);
        lockFd_ = -1;
        if (taken) {
            handedOver_ = notifyRunning();
            if (!handedOver_)
                qCWarning(lcInstance).noquote()
                    << QStringLiteral(
                           "Another process holds the lock %1 but does not answer on %2; this start "
                           "ends without a window")
                           .arg(QFile::decodeName(lockPath_.c_str()), QFile::decodeName(socketPath_.c_str()));
            return false;
        }
    }
    sockaddr_un address;
    if (!localAddress(socketPath_, address)) return true;
    ::unlink(socketPath_.c_str());  // a socket file left behind by a killed instance
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return true;
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath_.c_str(), S_IRWXU) != 0 || ::listen(listenFd_, 8) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return true;  // no handover then, but the terminal runs
    }
    listening_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    connect(listening_.get(), &QSocketNotifier::activated, this, [this] { acceptPeers(); });
    return true;
}

bool SingleInstance::notifyRunning() {
    sockaddr_un address;
    if (!localAddress(socketPath_, address)) return false;
    // The running instance may still be starting and not listen yet: try for up to a second.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const bool ok = writeAll(fd, kActivateMessage, std::strlen(kActivateMessage), 500);
            ::close(fd);
            return ok;
        }
        ::close(fd);
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::acceptPeers() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        Peer& peer = peers_[fd];
        peer.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(peer.notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readPeer(fd); });
    }
}

void SingleInstance::readPeer(int fd) {
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {  // the peer went (or failed)
        dropPeer(fd);
        return;
    }
    // Only the one fixed message counts; anything else is ignored and the peer cut off.
    std::string& received = it->second.received;
    received.append(buffer, std::size_t(n));
    const std::string expected(kActivateMessage);
    if (expected.compare(0, received.size(), received) != 0 || received.size() > expected.size()) {
        dropPeer(fd);
    } else if (received == expected) {
        dropPeer(fd);
        emit activationRequested();
    }
}

void SingleInstance::dropPeer(int fd) {
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    it->second.notifier->setEnabled(false);
    peers_.erase(it);
    ::close(fd);
}

}  // namespace tarvik
