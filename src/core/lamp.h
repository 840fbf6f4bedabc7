#pragma once

#include <cstdint>

namespace tarvik {

// The picture of one activity lamp in the status bar.
class LampView {
public:
    virtual ~LampView() = default;
    virtual void showLit(bool lit) = 0;
};

// A receive or transmit lamp: a countdown in 200 ms scheduler ticks, 0 = off.
class Lamp {
public:
    Lamp(LampView& view, std::int32_t offPeriod) : view_(view), offPeriod_(offPeriod) {}

    // Lights the lamp for at least `period` ticks (2 when below 2; a longer countdown is never shortened
    // by a longer period), or puts it out. The picture changes only when the lamp was off.
    void set(bool onoff, std::int32_t period) {
        if (onoff) {
            if (count == 0) view_.showLit(true);
            if (period < 2)
                count = 2;
            else if (count < period)
                count = period;
        } else {
            view_.showLit(false);
            count = 0;
        }
    }

    // One scheduler tick: counts down and puts the lamp out on reaching 0.
    void countDown() {
        if (count > 0) {
            --count;
            if (count == 0) set(false, offPeriod_);
        }
    }

    std::int32_t count = 0;  // RX or TX

private:
    LampView& view_;
    std::int32_t offPeriod_;
};

}  // namespace tarvik
