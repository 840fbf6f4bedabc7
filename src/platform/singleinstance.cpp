#include "platform/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <memory>

namespace tarvik {

SingleInstance::SingleInstance(const QString& programFolder, QObject* parent) : QObject(parent) {
    QByteArray hash =
        QCryptographicHash::hash(QDir(programFolder).canonicalPath().toUtf8(), QCryptographicHash::Sha1);
    key_ = QStringLiteral("tarvik-") + QString::fromLatin1(hash.toHex().left(16));
}

SingleInstance::~SingleInstance() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::claim() {
    // A lock, not the file, says an instance runs: a file left by a killed instance holds no lock.
    const QByteArray path = QFile::encodeName(QDir::temp().filePath(key_ + QStringLiteral(".lock")));
    lockFd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(lockFd_);
        lockFd_ = -1;
        if (taken) {
            notifyRunning();
            return false;
        }
    }
    QLocalServer::removeServer(key_);  // a socket file left behind by a killed instance
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    server_.listen(key_);
    return true;
}

bool SingleInstance::notifyRunning() {
    // The running instance may still be starting and not listen yet: try for up to a second.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000) {
        QLocalSocket socket;
        socket.connectToServer(key_);
        if (socket.waitForConnected(200)) {
            socket.write(kActivateMessage);
            bool ok = socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            return ok;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
            // Only the one fixed message counts; anything else is ignored and the peer cut off.
            *received += socket->readAll();
            const QByteArray expected(kActivateMessage);
            if (!expected.startsWith(*received)) {
                socket->abort();
            } else if (*received == expected) {
                emit activationRequested();
                socket->disconnectFromServer();
            }
        });
    }
}

}  // namespace tarvik
