// Arbitrary frame sets from the server through the inbound parser of a fresh link, then a pass of the
// transmit scheduler: no crash, the acknowledgements it queues are unit acknowledgements, the slots stay
// within their limits and the next frame set stays within the frame-set limit.
//
// Input: byte 0 chooses the bearer name (bits 0..2: Sat, Internet, RF, GS, Iridium, or an unknown name),
// the previous-server mode (bit 3) and the RF radio configured (bit 4); then chunks of [length, bytes],
// each one frame set, with a scheduler pass after each.
#include <cstdint>
#include <cstdlib>

#include "linkfixture.h"

using namespace tarvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const kNames[] = {"Sat", "Internet", "RF", "GS", "Iridium", "Winsock", "", "rf"};
    const char* name = kNames[data[0] & 7];
    const bool fromBackup = (data[0] & 8) != 0;

    test::LinkFixture f([&](Settings& s) { s.rfActive = (data[0] & 16) != 0; });
    Link* link = &f.link;
    test::FakeClock& clock = f.clock;
    test::RecordingSenders& senders = f.senders;
    std::size_t largest = 0;
    link->sendStart();
    for (LinkRecord* r : {&link->internetLink, &link->rfLink}) {
        r->state = 23;
        r->available = 1;
    }
    link->chooseActive();
    // Messages in flight for the acknowledgements to complete: a two-fragment one and a typed text.
    link->formBlock(32, 0, Bytes(400, 7), 0, 3, GpsFix{}, false, "");
    link->formBlock(36, 0, Bytes{1, 2, 3, 4}, 0, 10, GpsFix{}, false, "typed");
    link->slotAcked(0);
    link->doSend();

    std::size_t p = 1;
    while (p < size) {
        const std::size_t n = std::min<std::size_t>(data[p], size - p - 1);
        const Bytes frameSet(data + p + 1, data + p + 1 + n);
        p += 1 + n;
        link->parse(name, frameSet, fromBackup);
        for (SeqRecord a : link->ackTable)
            if (a.ack && (seqtoInt(a) & 0xC0) != 0xC0) std::abort();
        if (fromBackup)
            for (const SeqRecord& a : link->ackTable)
                if (a.ack) std::abort();
        for (const Bytes& m : link->rxAssembly)
            if (m.size() > size) std::abort();
        clock.advance(0.2);
        link->doSend();
        for (const SlotRecord& s : link->sendSlots)
            if (s.fragLength < 0 || s.fragLength > 255) std::abort();
        for (const auto& sent : senders.take()) largest = std::max(largest, sent.frameSet.size());
        if (largest > static_cast<std::size_t>(link->frameSetMaximum())) std::abort();
    }
    return 0;
}
