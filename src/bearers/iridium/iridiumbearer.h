#pragma once

#include "bearers/iridium/iridiumstates.h"
#include "core/serialport.h"
#include "link/bearer.h"

namespace tarvik {

// The Iridium short-burst-data modem (bearer::Iridium, serComm5) as the link protocol sees it: fourth in
// preference, chosen once registered (ready state or beyond) even when failed; takes a frame set only
// between exchanges (state 23); no retransmission time-out and no gap, since a successful exchange
// acknowledges the frames it carried; after three unanswered frame sets the modem is initialised again;
// never probed.
inline constexpr BearerProfile kIridiumProfile{
    .number = bearer::Iridium,
    .preference = 4,
    .logName = "Iridium",
    .choice = ChoiceRule::Registered,
    .takesFrameSetsIn = num(IridiumState::Ready),
    .retxBase = 0,
    .minGap = 0,
    .failure = {.restart = true, .restartState = num(IridiumState::LookForModem)},
    .probe = {.kind = ProbeSchedule::Kind::Never},
};

// The modem's sender: a stand-in that drops the frame set until the Iridium bearer is built; its port is
// reported open or closed as it is.
class IridiumBearer : public Bearer {
public:
    explicit IridiumBearer(SerialPort& serComm5) : Bearer(kIridiumProfile), serComm5_(serComm5) {}
    bool portOpen() override { return serComm5_.CommIsOpen(); }
    void send(const Bytes&, bool) override {}  // stand-in for sendIridiumMess

private:
    SerialPort& serComm5_;
};

// The modem's 200 ms receive tick (Timer10), started and stopped by its opener: a stand-in that reads
// nothing, so bytes from the modem stay queued in its port.
struct IridiumReceiver {
    void Timer10_Timer() {}
};

}  // namespace tarvik
