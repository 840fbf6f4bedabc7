#include "platform/qtudpsocket.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <stdexcept>

namespace tarvik {

QtUdpSocket::QtUdpSocket() {
    // The link's datagrams go straight to their peers. Without this, the first bind or send asks the
    // desktop's proxy settings (libproxy), which keeps a thread of its own for the rest of the run.
    socket_.setProxy(QNetworkProxy::NoProxy);
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { readPending(); });
    QObject::connect(&socket_, &QUdpSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
        // A failed bind or send is reported by the call itself, not as an error event of the socket.
        if (inCall_) return;
        if (onError) onError(socket_.errorString().toStdString());
    });
}

int QtUdpSocket::state() const {
    return socket_.state() == QAbstractSocket::BoundState ? 1 : 0;
}

UdpSocket::BindResult QtUdpSocket::bind(int port, std::string& errorText) {
    if (port < 1 || port > 65535) {
        errorText = "Invalid port " + std::to_string(port);
        return BindResult::Failed;
    }
    inCall_ = true;
    const bool bound =
        socket_.bind(QHostAddress::AnyIPv4, static_cast<quint16>(port), QAbstractSocket::DontShareAddress);
    inCall_ = false;
    if (bound) return BindResult::Ok;
    errorText = socket_.errorString().toStdString();
    return socket_.error() == QAbstractSocket::AddressInUseError ? BindResult::InUse : BindResult::Failed;
}

void QtUdpSocket::close() {
    socket_.close();
}

void QtUdpSocket::sendTo(const std::string& host, int port, const Bytes& data) {
    if (port < 1 || port > 65535) throw std::runtime_error("Invalid port " + std::to_string(port));
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(host)))
        throw std::runtime_error("Invalid address " + host);
    inCall_ = true;
    qint64 sent =
        socket_.writeDatagram(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()),
                              address, static_cast<quint16>(port));
    inCall_ = false;
    if (sent < 0) throw std::runtime_error(socket_.errorString().toStdString());
}

void QtUdpSocket::readPending() {
    // Qt may deliver several datagrams per event: read every one.
    while (socket_.hasPendingDatagrams()) {
        QNetworkDatagram d = socket_.receiveDatagram();
        if (!d.isValid()) break;
        QByteArray payload = d.data();
        Bytes bytes(payload.begin(), payload.end());
        QHostAddress sender = d.senderAddress();
        bool ok = false;
        quint32 v4 = sender.toIPv4Address(&ok);
        std::string from = ok ? QHostAddress(v4).toString().toStdString() : sender.toString().toStdString();
        if (onDatagram) onDatagram(bytes, from);
    }
}

}  // namespace tarvik
