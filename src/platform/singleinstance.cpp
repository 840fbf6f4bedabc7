#include "platform/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <memory>

namespace tarvik {

SingleInstance::SingleInstance(const QString& programFolder, QObject* parent) : QObject(parent) {
    QByteArray hash =
        QCryptographicHash::hash(QDir(programFolder).canonicalPath().toUtf8(), QCryptographicHash::Sha1);
    key_ = QStringLiteral("tarvik-") + QString::fromLatin1(hash.toHex().left(16));
}

bool SingleInstance::claim() {
    lock_ = std::make_unique<QLockFile>(QDir::temp().filePath(key_ + QStringLiteral(".lock")));
    lock_->setStaleLockTime(0);  // a lock left by a killed process is taken over (its PID is gone)
    if (!lock_->tryLock(0)) {
        notifyRunning();
        return false;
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
