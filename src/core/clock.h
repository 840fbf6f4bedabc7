#pragma once

#include "core/datetime.h"

namespace tarvik {

// The program's two clocks.
class Clock {
public:
    virtual ~Clock() = default;

    // The stamp clock: seconds since local midnight as a 32-bit float, 0 to below 86400. Every time-out
    // stamp has this form and is measured with elapsedSeconds(). On Linux it runs from a monotonic clock
    // aligned once to the local time of day, so setting the wall clock does not fire time-outs.
    virtual float secondsSinceMidnight() = 0;

    // The stamp clock without its wrap at midnight: seconds from the same monotonic source since a moment
    // of its own, for spans that may last longer than a day.
    virtual double stampSeconds() = 0;

    // The wall clock: the current local date and time, for log stamps, report times and shown times.
    virtual DateTime localNow() = 0;
};

// The uniform pseudo-random number r, 0 <= r < 1, drawn afresh for each random time-out or delay.
class Random {
public:
    virtual ~Random() = default;
    virtual double next() = 0;
};

}  // namespace tarvik
