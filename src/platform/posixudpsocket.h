#pragma once

#include <memory>

#include "core/udpsocket.h"

class QSocketNotifier;

namespace tarvik {

// UdpSocket on a POSIX datagram socket, watched by the event loop (QSocketNotifier): bound to every IPv4
// address (so senders are reported as plain dotted IPv4 addresses) without SO_REUSEADDR, so a port held by
// another socket gives InUse. The program needs nothing else of a network library, and so loads none.
class PosixUdpSocket : public UdpSocket {
public:
    PosixUdpSocket();
    ~PosixUdpSocket() override;
    PosixUdpSocket(const PosixUdpSocket&) = delete;
    PosixUdpSocket& operator=(const PosixUdpSocket&) = delete;

    int state() const override;
    BindResult bind(int port, std::string& errorText) override;
    void close() override;
    void sendTo(const std::string& host, int port, const Bytes& data) override;

    int descriptor() const { return fd_; }

    // Datagrams read in one turn of the event loop at most.
    static constexpr int kReadsPerEvent = 64;

private:
    void readPending();
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tarvik
