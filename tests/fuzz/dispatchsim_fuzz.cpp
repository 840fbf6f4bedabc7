// Arbitrary datagrams, frame sets and queued messages through the dispatch-server simulator: no crash, and
// whatever it sends the unit is either a well-formed framed datagram with our device ID, carrying a frame
// set that reads cleanly and stays within the frame-set limit, or a file-transfer reply: unframed, 0xFC,
// our device ID, then an acknowledgement (3, the transfer number, the count received, and perhaps the
// range to send again) or a restart (4, the number, the count).
//
// Input: byte 0 chooses the framing (bit 0: packetize) and the fragment size (bits 1..7); then chunks of
// [kind, length, bytes]: kind 0 a datagram from the unit, 1 a datagram from a stranger, 2 a message to
// queue, 3 a step of the clock by length × 100 ms.
#include <cstdint>
#include <cstdlib>

#include "dispatch/dispatchserver.h"
#include "dispatch/filereceiver.h"
#include "dispatch/frameset.h"
#include "dispatch/framing.h"

using namespace dispatchsim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    constexpr std::uint32_t kId = 0x0A0B0C;
    ServerOptions options;
    options.deviceId = kId;
    options.packetize = (data[0] & 1) != 0;
    const Endpoint unit{"127.0.0.1", 4004};
    options.unit = unit;
    CoreOptions core;
    core.maxFragment = 1 + (data[0] >> 1);
    core.maxFrameSet = 300;
    core.retransmitMs = 1000;
    core.maxTransmissions = 5;

    DispatchServer server(options, core, nullptr, [&](const Bytes& d, const Endpoint& to, std::string&) {
        if (!(to == unit)) std::abort();
        if (!d.empty() && d[0] == kFileReplyKind) {
            auto reply = openEnvelope(Bytes(d.begin() + 1, d.end()));
            if (!reply || reply->deviceId != kId) std::abort();
            const Bytes& c = reply->payload;
            const bool acknowledgement = c.size() >= 1 && c[0] == 3 && (c.size() == 5 || c.size() == 11);
            const bool restart = c.size() == 5 && c[0] == 4;
            if (!acknowledgement && !restart) std::abort();
            return true;
        }
        FrameDecoder decoder;
        auto spans = decoder.feed(d);
        if (spans.size() != 1 || spans[0].outcome != FrameDecoder::Outcome::Good || decoder.midFrame())
            std::abort();
        auto env = openEnvelope(spans[0].content);
        if (!env || env->deviceId != kId || env->payload.empty() || env->payload.size() > core.maxFrameSet)
            std::abort();
        for (const Item& item : readServerFrameSet(env->payload)) {
            if (item.kind == Item::Kind::Invalid || item.kind == Item::Kind::Truncated) std::abort();
            if (item.kind == Item::Kind::Data &&
                (item.payload.empty() || item.payload.size() > core.maxFragment))
                std::abort();
        }
        return true;
    });

    std::int64_t now = 0;
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::uint8_t kind = data[at] & 3;
        std::size_t n = data[at + 1];
        at += 2;
        if (n > size - at) n = size - at;
        Bytes chunk(data + at, data + at + n);
        at += n;
        switch (kind) {
            case 0:
                server.datagram(chunk, unit, now);
                break;
            case 1:
                server.datagram(chunk, Endpoint{"127.0.0.3", 4004}, now);
                break;
            case 2:
                server.queue(chunk, now);
                break;
            default:
                now += static_cast<std::int64_t>(n) * 100;
                server.tick(now);
                break;
        }
    }
    return 0;
}
