#include "dispatch/dispatchserver.h"

#include <charconv>

#include "dispatch/frameset.h"
#include "dispatch/messages.h"

namespace dispatchsim {

bool isLoopback(const std::string& address) {
    auto octets = parseIPv4(address);
    return octets && (*octets)[0] == 127;
}

std::optional<Endpoint> parseLoopbackEndpoint(std::string_view text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    Endpoint e;
    e.address = std::string(text.substr(0, colon));
    std::string_view port = text.substr(colon + 1);
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), e.port);
    if (port.empty() || ec != std::errc{} || ptr != port.data() + port.size() || e.port < 0 || e.port > 65535)
        return std::nullopt;
    if (!isLoopback(e.address)) return std::nullopt;
    return e;
}

DispatchServer::DispatchServer(ServerOptions options, CoreOptions core, RecordSink sink, SendFn send)
    : options_(std::move(options)),
      sink_(sink),
      send_(std::move(send)),
      core_(core, sink),
      files_(sink, [this](const Bytes& content) { sendUnframed(kFileReplyKind, content); }) {}

std::optional<Endpoint> DispatchServer::target() const {
    if (options_.stream) return streamEndpoint();
    return options_.unit ? options_.unit : learned_;
}

void DispatchServer::datagram(const Bytes& data, const Endpoint& from, std::int64_t now) {
    report([&] {
        return Record("datagram-in").set("from", from.text()).set("len", data.size()).hex("hex", data);
    });
    if (!isLoopback(from.address) || (options_.unit && from.address != options_.unit->address)) {
        report([&] { return Record("dropped").set("reason", "stranger").set("from", from.text()); });
        return;
    }
    if (dropIn_ > 0) {
        --dropIn_;
        report([&] { return Record("dropped").set("reason", "drop in").set("from", from.text()); });
        return;
    }
    if (!options_.unit) learned_ = from;

    if (!options_.packetize) {
        takeEnvelope(data, false, now);
        return;
    }
    decodeFramed(data, now);
    if (decoder_.midFrame()) {
        report([&] {
            return Record("violation")
                .set("what", "datagram ends inside a frame")
                .set("pending", decoder_.pending());
        });
        if (decoder_.pending() > options_.maxOpenFrame) decoder_.discardPending();
    }
}

void DispatchServer::streamBytes(const Bytes& data, std::int64_t now) {
    report([&] {
        return Record("datagram-in")
            .set("from", streamEndpoint().text())
            .set("len", data.size())
            .hex("hex", data);
    });
    if (dropIn_ > 0) {
        --dropIn_;
        report(
            [&] { return Record("dropped").set("reason", "drop in").set("from", streamEndpoint().text()); });
        return;
    }
    // A frame may be split across reads; only one that grows past the bound is a fault.
    decodeFramed(data, now);
    if (decoder_.pending() > options_.maxOpenFrame) {
        report([&] {
            return Record("violation").set("what", "frame too long").set("pending", decoder_.pending());
        });
        decoder_.discardPending();
    }
}

void DispatchServer::decodeFramed(const Bytes& data, std::int64_t now) {
    for (FrameDecoder::Span& span : decoder_.feed(data)) {
        if (span.outcome == FrameDecoder::Outcome::Good) {
            takeEnvelope(span.content, true, now);
        } else {
            report([&] {
                return Record("violation")
                    .set("what", std::string("framed datagram: ") + outcomeName(span.outcome))
                    .hex("hex", span.content);
            });
        }
    }
}

void DispatchServer::takeEnvelope(const Bytes& env, bool framed, std::int64_t now) {
    auto opened = openEnvelope(env);
    if (!opened) {
        report([&] {
            return Record("violation").set("what", "envelope shorter than the device ID").hex("hex", env);
        });
        return;
    }
    report([&] {
        return Record("envelope")
            .set("framed", framed)
            .set("device", deviceIdText(opened->deviceId))
            .set("len", opened->payload.size())
            .hex("hex", opened->payload);
    });
    if (opened->deviceId != options_.deviceId) {
        report([&] { return Record("wrong-id").set("device", deviceIdText(opened->deviceId)); });
        return;
    }
    // Transparent data from the unit: the kind byte 0x01 and the data, outside the link protocol (no
    // frame set, nothing answered). A unit frame set never starts so: its headers have bit 6 set.
    if (!opened->payload.empty() && opened->payload[0] == kUnitTransparent) {
        const Bytes data(opened->payload.begin() + 1, opened->payload.end());
        report([&] { return Record("transparent-in").set("len", data.size()).hex("hex", data); });
        return;
    }
    // A file-transfer frame: outside the link protocol too (a unit header never has bit 6 clear).
    if (!opened->payload.empty() && opened->payload[0] == kUnitFileTransfer) {
        if (core_.silent()) {
            report([&] { return Record("ignored").set("reason", "silent").hex("hex", opened->payload); });
            return;
        }
        files_.frame(opened->payload);
        return;
    }
    Bytes reply = core_.receive(opened->payload, now);
    if (!reply.empty()) sendFramed(reply);
}

void DispatchServer::tick(std::int64_t now) {
    if (!target()) return;
    Bytes out = core_.poll(now);
    if (!out.empty()) sendFramed(out);
}

int DispatchServer::queue(const Bytes& message, std::int64_t now) {
    int id = core_.queue(message);
    if (id > 0) tick(now);
    return id;
}

bool DispatchServer::sendFramed(const Bytes& frameSet) {
    return send(frameWithCrc(envelope(options_.deviceId, frameSet)), "framed");
}

bool DispatchServer::sendFrameSet(const Bytes& frameSet) {
    report([&] {
        return Record("frameset-out").set("len", frameSet.size()).hex("hex", frameSet).set("tracked", false);
    });
    return sendFramed(frameSet);
}

bool DispatchServer::sendRaw(const Bytes& datagram) {
    return send(datagram, "raw");
}

bool DispatchServer::sendUnframed(std::uint8_t kind, const Bytes& content) {
    return send(unframedDatagram(kind, options_.deviceId, content), "unframed");
}

bool DispatchServer::sendOnce(int seq, const Bytes& msg) {
    if (msg.empty() || msg.size() > 255 || seq < 0 || seq > 3) return false;
    onceAlt_ = !onceAlt_;
    Header h;
    h.first = true;
    h.last = true;
    h.seq = seq;
    h.altBit = onceAlt_;
    return sendFrameSet(dataFrame(h.pack(), msg));
}

bool DispatchServer::send(const Bytes& datagram, const char* form) {
    std::optional<Endpoint> to = target();
    if (!to) {
        report([&] { return Record("unsent").set("reason", "unit address unknown").hex("hex", datagram); });
        return false;
    }
    if (!options_.stream && !isLoopback(to->address)) {
        report(
            [&] { return Record("unsent").set("reason", "not a loopback address").set("to", to->text()); });
        return false;
    }
    if (dropOut_ > 0) {
        --dropOut_;
        report([&] {
            return Record("dropped").set("reason", "drop out").set("to", to->text()).hex("hex", datagram);
        });
        return false;
    }
    std::string error;
    bool ok = send_ && send_(datagram, *to, error);
    report([&] {
        Record r("datagram-out");
        r.set("to", to->text()).set("form", form).set("len", datagram.size()).hex("hex", datagram);
        if (!ok) r.set("error", error.empty() ? "send failed" : error);
        return r;
    });
    return ok;
}

}  // namespace dispatchsim
