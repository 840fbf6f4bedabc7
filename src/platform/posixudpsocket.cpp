#include "platform/posixudpsocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvik {

namespace {

std::string describe(int error) {
    switch (error) {
    case EADDRINUSE: return "The bound address is already in use";
    case EADDRNOTAVAIL: return "The address is not available";
    case EACCES: case EPERM: return "The address is protected";
    case ENETUNREACH: return "Network unreachable";
    case EHOSTUNREACH: return "Host unreachable";
    case ECONNREFUSED: return "Connection refused";
    case EMSGSIZE: return "Datagram was too large to send";
    default: return std::strerror(error);
    }
}

}  // namespace

PosixUdpSocket::PosixUdpSocket() = default;

PosixUdpSocket::~PosixUdpSocket() {
    close();
}

int PosixUdpSocket::state() const {
    return fd_ >= 0 ? 1 : 0;
}

UdpSocket::BindResult PosixUdpSocket::bind(int port, std::string& errorText) {
    if (port < 1 || port > 65535) {
        errorText = "Invalid port " + std::to_string(port);
        return BindResult::Failed;
    }
    if (fd_ >= 0) {
        errorText = "The socket is already bound";
        return BindResult::Failed;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        errorText = describe(errno);
        return BindResult::Failed;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errorText = describe(error);
        return error == EADDRINUSE ? BindResult::InUse : BindResult::Failed;
    }
    fd_ = fd;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readPending(); });
    return BindResult::Ok;
}

void PosixUdpSocket::close() {
    if (fd_ < 0) return;
    notifier_.reset();
    ::close(fd_);
    fd_ = -1;
}

void PosixUdpSocket::sendTo(const std::string& host, int port, const Bytes& data) {
    if (port < 1 || port > 65535) throw std::runtime_error("Invalid port " + std::to_string(port));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("Invalid address " + host);
    if (fd_ < 0) {
        // Like a socket that was never bound: sending binds it to a port of the system's choice.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error(describe(errno));
        fd_ = fd;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readPending(); });
    }
    for (;;) {
        const ssize_t sent = ::sendto(fd_, data.data(), data.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent >= 0) return;
        // A refusal left over from an earlier datagram (ICMP port unreachable) is reported on the next
        // call on the socket; it says nothing about this datagram, which is sent again.
        if (errno == ECONNREFUSED || errno == EINTR) continue;
        throw std::runtime_error(describe(errno));
    }
}

void PosixUdpSocket::readPending() {
    // Several datagrams may be waiting, but at most kReadsPerEvent are taken before the event loop has its
    // turn: the notifier fires again at once while more wait, and timers and the window run in between
    // however fast other programs send (under such a flood the kernel drops what does not fit its buffer).
    for (int reads = 0; reads < kReadsPerEvent && fd_ >= 0; ++reads) {
        unsigned char buffer[65536];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR || errno == ECONNREFUSED) continue;  // a peer's port was closed: nothing to read
            if (onError) onError(describe(errno));
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        if (onDatagram) onDatagram(Bytes(buffer, buffer + n), std::string(text));
    }
}

}  // namespace tarvik
