#pragma once

#include <functional>
#include <string>

#include "core/bytes.h"

namespace tarvik {

// A UDP socket (IPv4): bound to a local port, sends datagrams to a dotted-text address and port, and
// reports every arrived datagram with its sender's dotted address.
class UdpSocket {
public:
    enum class BindResult { Ok, InUse, Failed };

    virtual ~UdpSocket() = default;

    virtual int state() const = 0;  // 1 = open (bound)
    // Binds to the local port on every IPv4 address, exclusively; errorText gets the failure's description.
    virtual BindResult bind(int port, std::string& errorText) = 0;
    virtual void close() = 0;
    // Sends one datagram; a failure is raised as std::runtime_error with its description.
    virtual void sendTo(const std::string& host, int port, const Bytes& data) = 0;

    std::function<void(const Bytes& data, const std::string& senderAddress)> onDatagram;
    std::function<void(const std::string& errorText)> onError;
};

}  // namespace tarvik
