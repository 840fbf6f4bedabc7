#pragma once

#include "bearers/satellite/satstates.h"
#include "core/serialport.h"
#include "link/bearer.h"

namespace tarvik {

// The satellite data terminal (bearer::Sat, serComm1) as the link protocol sees it: third in preference;
// 15 s retransmission time-out and 3 s between sends; after three unanswered frame sets it is marked
// failed and initialised again; probed after 30 s doubling up to 30720 s, every fourth probe initialising
// the terminal again instead.
inline constexpr BearerProfile kSatProfile{
    .number = bearer::Sat,
    .preference = 3,
    .logName = "Sat",
    .choice = ChoiceRule::Ready,
    .retxBase = 15,
    .minGap = 3,
    .failure = {.markFailed = true,
                .probeDelay = 60,
                .restart = true,
                .restartState = num(SatState::CheckTerminal)},
    .probe = {.kind = ProbeSchedule::Kind::Frame,
              .order = 3,
              .restartEvery = 4,
              .first = 30,
              .doublings = 10,
              .cap = 30720},
};

// The satellite terminal's sender: a stand-in that drops the frame set until the terminal's bearer is
// built; its port is reported open or closed as it is.
class SatBearer : public Bearer {
public:
    explicit SatBearer(SerialPort& serComm1) : Bearer(kSatProfile), serComm1_(serComm1) {}
    bool portOpen() override { return serComm1_.CommIsOpen(); }
    void send(const Bytes&, bool) override {}  // stand-in for sendSat

private:
    SerialPort& serComm1_;
};

// The terminal's 200 ms receive tick (Timer1), started and stopped by its opener: a stand-in that reads
// nothing, so bytes from the terminal stay queued in its port.
struct SatReceiver {
    void Timer1_Timer() {}
};

}  // namespace tarvik
