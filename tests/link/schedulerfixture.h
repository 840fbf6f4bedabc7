#pragma once

// A started Link with one bearer made ready, and helpers that drive the transmit scheduler in virtual time.

#include <gtest/gtest.h>

#include <string>

#include "linkfixture.h"

namespace tarvik::test {

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.clock.seconds = 1000;
        rig.start();
    }

    // The bearer's machine is ready and the server answers on it: state 23 (Globalstar 21, on line).
    void ready(std::int32_t b) {
        LinkRecord& r = *link.linkRecord(b);
        r.state = b == bearer::GS ? 21 : 23;
        r.available = 1;
        r.linkOk = 1;
        link.chooseActive();
    }

    // The Device Reset of start-up acknowledged: new messages may enter the slots.
    void startupDone() {
        link.slotAcked(0);
        rig.log.lines.clear();
    }

    // A message of exactly `length` bytes that is not a report (type 32 and filler bytes).
    void queue(int length, int priority, int type = 32) {
        Bytes body(static_cast<std::size_t>(length - 1), 0x55);
        link.formBlock(type, 0, body, 0, priority, GpsFix{}, false, "");
    }

    // One pass of the scheduler after `seconds` of virtual time.
    void pass(double seconds = 0.25) {
        rig.clock.advance(seconds);
        link.doSend();
    }

    // The server's acknowledgement byte for what send slot n carries now: bit 7, sequence number and
    // alternating bit.
    std::uint8_t ackFor(int n) const {
        const SlotRecord& s = link.sendSlots[n];
        return static_cast<std::uint8_t>(0x80 | (s.header.seq << 2) | (s.header.altBit ? 0x02 : 0));
    }

    // The server answers over the active bearer.
    void serverSends(const Bytes& frameSet) { link.parse(bearerName(link.activeModem), frameSet, false); }

    TempFolder folder;
    LinkRig rig{folder.path};
    Link& link = *rig.link;
    RecordingSenders& senders = rig.senders;
};

}  // namespace tarvik::test
