// Datagrams out of PPP frames through the Globalstar UDP receiver. With the low bit of the first byte set,
// the rest is taken as the UDP payload of a well-formed datagram from the server, the previous server or
// a stranger (so the fuzzer reaches the envelope and SLIP decoding); otherwise as the raw datagram.
// Checked: no crash; the parser hears only "GS", never from a stranger, with fromBackup exactly for the
// previous server and never the previous server's unframed replies; every datagram the unit builds passes
// its own checks with the payload intact.
#include <cstdint>
#include <cstdlib>

#include "../bearers/bearerfakes.h"
#include "../ppp/pppfixture.h"
#include "../support/fakes.h"
#include "bearers/globalstar/ppp/ipudp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik;
    if (size == 0) return 0;
    const Bytes rest(data + 1, data + size);

    Settings settings;
    settings.deviceID = 1 * 65536 + 200 * 256 + 7;
    settings.gsAddress1 = 10, settings.gsAddress4 = 1;
    settings.gsPrevAddress1 = 10, settings.gsPrevAddress4 = 9;
    settings.gsReceivePort = 3616;
    test::RecordingOutput out;
    EscapeMap ipAccm{};
    Ipv4Address localIP{10, 0, 0, 5};
    test::RecordingParser parser;
    test::RecordingLog log;
    GlobalstarIp ip(settings, out, ipAccm, localIP, parser, log);

    const Ipv4Address senders[] = {{10, 0, 0, 1}, {10, 0, 0, 9}, {10, 0, 0, 7}};
    const Ipv4Address sender = senders[(data[0] >> 1) % 3];
    Bytes datagram = rest;
    if (data[0] & 1) {
        if (rest.size() + 28 > 0xFFFF) return 0;
        datagram = udpDatagram(sender, localIP, 3615, 3616, 1, rest);
        const UdpView v = checkUdpDatagram(datagram);
        if (v.check != DatagramCheck::Ok ||
            !std::equal(v.payload.begin(), v.payload.end(), rest.begin(), rest.end()))
            std::abort();
    }
    ip.receiveGlobalstarIP(datagram);
    const UdpView v = checkUdpDatagram(datagram);
    const bool fromPrevious = v.check == DatagramCheck::Ok && v.source == senders[1];
    const bool fromStranger = v.check == DatagramCheck::Ok && v.source != senders[0] && !fromPrevious;
    if (v.check != DatagramCheck::Ok && !parser.calls.empty()) std::abort();
    if (fromStranger && !parser.calls.empty()) std::abort();
    for (const auto& call : parser.calls) {
        if (call.bearer != "GS" || call.data.empty()) std::abort();
        const bool unframed = call.data.size() >= 4 && (call.data[0] == 0xFE || call.data[0] == 0xFC) &&
                              call.data == Bytes(v.payload.begin(), v.payload.end());
        if (unframed && (fromPrevious || call.fromBackup)) std::abort();
        if (!unframed && call.fromBackup != fromPrevious) std::abort();
    }
    if (!out.sent.empty()) std::abort();  // receiving never sends

    // What the unit sends is what it would accept.
    if (rest.size() + 31 <= 0xFFFF) {
        ip.SendGlobalstar(rest, {10, 0, 0, 1}, 3616, 3615);
        if (out.sent.size() != 1) std::abort();
        const UdpView back = checkUdpDatagram(out.sent[0].payload);
        if (back.check != DatagramCheck::Ok || back.payload.size() != rest.size() + 3) std::abort();
        if (!std::equal(rest.begin(), rest.end(), back.payload.begin() + 3)) std::abort();
    }
    return 0;
}
