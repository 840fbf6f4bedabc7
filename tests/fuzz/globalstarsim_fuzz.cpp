// Arbitrary bytes from the unit, from a real PPP peer, from the dispatch server and from the guest's datagram
// channel through the Globalstar simulator (tests/sim/globalstar), with and without relay mode: no crash, no
// datagram out of the channel longer than its limit, and in relay mode nothing reaches the peer outside a
// call and nothing of the simulator's own PPP reaches the unit.
//
// Input: byte 0 bit 0 chooses relay mode; then chunks of [kind, length, bytes]: kind 0 bytes from the unit,
// 1 bytes from the peer, 2 bytes on the datagram channel, 3 a datagram from the server, 4 a step of the clock
// by length × 50 ms, 5 a control command line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "globalstar/network.h"

using namespace gssim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Options options;
    options.relay = (data[0] & 1) != 0;
    options.connectMs = 100;
    Network network(options);
    std::size_t toPeer = 0;
    bool peerSpoke = false;
    network.toUnit = [&](const Bytes& b) {
        // In relay mode the only PPP flags the unit gets are the peer's.
        if (options.relay && !peerSpoke)
            for (std::uint8_t c : b)
                if (c == 0x7E) std::abort();
    };
    network.toPeer = [&](const Bytes& b) {
        if (!options.relay || !network.online()) std::abort();
        toPeer += b.size();
    };
    network.toServer = [](const Bytes&, const Address&, int, int) {};
    network.record = [](const Record& r) { (void)r.json(0); };
    DatagramFramer framer;

    long long now = 0;
    network.start(now);
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::uint8_t kind = data[at] % 6;
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const Bytes bytes(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        switch (kind) {
            case 0:
                network.fromUnit(bytes, now);
                break;
            case 1:
                if (network.online()) peerSpoke = true;
                network.fromPeer(bytes, now);
                break;
            case 2:
                for (const Bytes& d : framer.feed(bytes))
                    if (d.size() > DatagramFramer::kMaxDatagram) std::abort();
                break;
            case 3:
                network.fromServer(bytes, now);
                break;
            case 4:
                for (std::size_t i = 0; i <= length; ++i)
                    network.tick(now += 50);
                break;
            default: {
                std::string error;
                network.command(std::string(bytes.begin(), bytes.end()), now, error);
                break;
            }
        }
    }
    return 0;
}
