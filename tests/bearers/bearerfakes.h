#pragma once

// Doubles for the bearer tests: a UDP socket that records what it is asked to send, the parser's entry,
// and the transmit lamp.

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bearers/internet/internetbearer.h"
#include "core/udpsocket.h"
#include "link/linkports.h"

namespace tarvik::test {

class RecordingUdpSocket : public UdpSocket {
public:
    struct Sent {
        std::string host;
        int port;
        Bytes data;
    };
    bool bound = false;
    int boundPort = 0;
    bool failSends = false;
    std::vector<Sent> sent;

    int state() const override { return bound ? 1 : 0; }
    BindResult bind(int port, std::string&) override {
        bound = true;
        boundPort = port;
        return BindResult::Ok;
    }
    void close() override { bound = false; }
    void sendTo(const std::string& host, int port, const Bytes& data) override {
        if (failSends) throw std::runtime_error("Network is unreachable");
        sent.push_back({host, port, data});
    }
};

class RecordingParser : public FrameSetSink {
public:
    struct Call {
        std::string bearer;
        Bytes data;
        bool fromBackup;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    void parse(std::string_view bearer, const Bytes& data, bool fromBackup) override {
        calls.push_back({std::string(bearer), data, fromBackup});
    }
};

class LampWindow : public LinkWindow {
public:
    std::vector<std::pair<bool, std::int32_t>> tx;
    void setRX(bool, std::int32_t) override {}
    void setTX(bool onoff, std::int32_t period) override { tx.emplace_back(onoff, period); }
    void addRichText(const std::string&, const std::string&) override {}
    bool blockAcknowledgements() override { return false; }
    void messageDelivered(std::uint64_t, const std::string&) override {}
    void raiseNewMsgFlash() override {}
};

}  // namespace tarvik::test
