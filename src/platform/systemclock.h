#pragma once

#include "core/clock.h"

namespace tarvik {

// The Linux clocks. The stamp clock runs from CLOCK_BOOTTIME (monotonic, counts suspend too), aligned once
// to the local time of day when the object is made, so setting the wall clock or a daylight-saving switch
// does not fire every pending time-out at once.
class SystemClock : public Clock {
public:
    SystemClock();
    float secondsSinceMidnight() override;
    double stampSeconds() override;
    DateTime localNow() override;

private:
    double offset_ = 0;  // local seconds of day minus boot-clock seconds at alignment
};

// A uniform random source for time-outs and probe delays.
class SystemRandom : public Random {
public:
    SystemRandom();
    double next() override;

private:
    unsigned long long state_;
};

}  // namespace tarvik
