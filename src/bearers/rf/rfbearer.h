#pragma once

#include "core/serialport.h"
#include "link/bearer.h"

namespace tarvik {

// The RF data radio (bearer::RF, serComm3) as the link protocol sees it: first in preference; a
// retransmission time-out of 10 to 20 s plus the frame set's time on air at 120 bytes/s, 1 s between
// sends; after three unanswered frame sets it is marked failed; probed (only while something waits) after
// 60 s doubling up to 3840 s.
inline constexpr BearerProfile kRfProfile{
    .number = bearer::RF,
    .preference = 1,
    .logName = "RF",
    .choice = ChoiceRule::Ready,
    .retxBase = 10,
    .retxRandomSpan = 10,
    .retxBytesPerSecond = 120,
    .minGap = 1,
    .failure = {.markFailed = true, .probeDelay = 60},
    .probe = {.kind = ProbeSchedule::Kind::Frame,
              .order = 4,
              .onlyWhileQueued = true,
              .first = 60,
              .doublings = 10,
              .cap = 3840},
};

// The radio's sender: a stand-in that drops the frame set until the RF bearer is built; its port is
// reported open or closed as it is.
class RfBearer : public Bearer {
public:
    explicit RfBearer(SerialPort& serComm3) : Bearer(kRfProfile), serComm3_(serComm3) {}
    bool portOpen() override { return serComm3_.CommIsOpen(); }
    void send(const Bytes&, bool) override {}  // stand-in for sendRF

private:
    SerialPort& serComm3_;
};

// The radio's 200 ms receive tick (Timer8), started and stopped by its opener: a stand-in that reads
// nothing, so bytes from the radio stay queued in its port.
struct RfReceiver {
    void Timer8_Timer() {}
};

}  // namespace tarvik
