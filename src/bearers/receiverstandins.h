#pragma once

namespace tarvik {

// The 200 ms receive ticks of the serial bearers whose receivers are built with their own bearers: the
// satellite terminal (Timer1), the RF radio (Timer8), the Iridium modem (Timer10) and the Globalstar modem
// (Timer11). The openers start and stop the timers as they will with the real receivers; until then a
// tick reads nothing, so bytes from these devices stay queued in their ports.
struct ReceiverStandIns {
    void Timer1_Timer() {}
    void Timer8_Timer() {}
    void Timer10_Timer() {}
    void Timer11_Timer() {}
};

}  // namespace tarvik
