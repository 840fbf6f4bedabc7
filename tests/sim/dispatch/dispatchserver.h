#pragma once

// The server behind one UDP port, without the socket: datagrams in, datagrams out through a send function.
//
// From the unit: with packetize on, framed datagrams (flag, stuffed envelope, CRC, flag); with packetize
// off, the bare envelope. Either way the envelope's device ID must be ours, and its payload is a frame set
// for the core. Datagrams from an address other than the unit's (when the unit's address is configured)
// are dropped. To the unit: link frame sets always framed (the unit reads them only so), plus unframed
// 0xFE/0xFC datagrams and raw bytes on request. Replies go to the configured unit address, or, without
// one, to the sender of the last datagram taken. Only loopback addresses are used.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dispatch/bytes.h"
#include "dispatch/filereceiver.h"
#include "dispatch/framing.h"
#include "dispatch/record.h"
#include "dispatch/servercore.h"

namespace dispatchsim {

struct Endpoint {
    std::string address;  // dotted IPv4
    int port = 0;
    std::string text() const { return address + ":" + std::to_string(port); }
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// "a.b.c.d:port" with a loopback address (127.0.0.0/8) and a port 0..65535.
std::optional<Endpoint> parseLoopbackEndpoint(std::string_view text);
bool isLoopback(const std::string& address);

struct ServerOptions {
    std::uint32_t deviceId = 0xFFFFFF;
    bool packetize = false;
    std::optional<Endpoint> unit;
    std::size_t maxOpenFrame = 4096;  // a frame still open after this many bytes is discarded
    // A byte stream instead of datagrams (the RF radio: framed both ways over a serial line): every read is
    // fed to the frame decoder, whose spans may cross reads; there is no sender to check and no address to
    // send to, the send function gets `streamEndpoint()`; `packetize` is on.
    bool stream = false;
};

// The endpoint a stream server hands its send function.
inline Endpoint streamEndpoint() {
    return {"pty", 0};
}

class DispatchServer {
public:
    // Sends one datagram; returns false with a description on failure.
    using SendFn = std::function<bool(const Bytes& datagram, const Endpoint& to, std::string& error)>;

    DispatchServer(ServerOptions options, CoreOptions core, RecordSink sink, SendFn send);

    void datagram(const Bytes& data, const Endpoint& from, std::int64_t nowMs);
    // Stream mode: bytes read from the line, in order.
    void streamBytes(const Bytes& data, std::int64_t nowMs);
    // Sends the core's due frames (new content, retransmissions) once the unit's address is known.
    void tick(std::int64_t nowMs);

    int queue(const Bytes& message, std::int64_t nowMs);
    bool sendFrameSet(const Bytes& frameSet);  // framed, outside the core's slots
    bool sendRaw(const Bytes& datagram);
    bool sendUnframed(std::uint8_t kind, const Bytes& content);
    // A single data frame (first and last) outside the core's slots, sent once; the alternating bit
    // changes with every use.
    bool sendOnce(int seq, const Bytes& message);

    void dropIncoming(int count) { dropIn_ = count; }
    void dropOutgoing(int count) { dropOut_ = count; }

    ServerCore& core() { return core_; }
    FileReceiver& files() { return files_; }
    const ServerOptions& options() const { return options_; }
    std::optional<Endpoint> target() const;

private:
    // Sends the record `make()` builds to the sink; without a sink nothing is built (records carry hex
    // copies of every datagram and frame set, which a server without a reader would make for nothing).
    template <class Make>
    void report(Make&& make) const {
        if (sink_) sink_(make());
    }
    void takeEnvelope(const Bytes& env, bool framed, std::int64_t now);
    void decodeFramed(const Bytes& data, std::int64_t now);
    bool send(const Bytes& datagram, const char* form);
    bool sendFramed(const Bytes& frameSet);

    ServerOptions options_;
    RecordSink sink_;
    SendFn send_;
    ServerCore core_;
    FileReceiver files_;
    FrameDecoder decoder_;
    std::optional<Endpoint> learned_;
    int dropIn_ = 0;
    int dropOut_ = 0;
    bool onceAlt_ = false;
};

}  // namespace dispatchsim
