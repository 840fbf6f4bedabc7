#pragma once

#include <QUdpSocket>

#include "core/udpsocket.h"

namespace tarvik {

// UdpSocket on QUdpSocket, bound to AnyIPv4 (a dual-stack socket would report IPv4 senders as
// "::ffff:a.b.c.d") without sharing the port, so a port held by another socket gives InUse.
class QtUdpSocket : public UdpSocket {
public:
    QtUdpSocket();
    int state() const override;
    BindResult bind(int port, std::string& errorText) override;
    void close() override;
    void sendTo(const std::string& host, int port, const Bytes& data) override;

    QUdpSocket& socket() { return socket_; }

private:
    void readPending();
    QUdpSocket socket_;
    bool inCall_ = false;  // inside bind() or sendTo(), which report their own failures
};

}  // namespace tarvik
