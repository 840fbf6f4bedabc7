#pragma once

#include <QTimer>

#include "core/timer.h"

namespace tarvik {

class QtTimer : public Timer {
public:
    explicit QtTimer(int intervalMs = 200) {
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimeout) onTimeout();
        });
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    void setInterval(int ms) override { timer_.setInterval(ms); }
    int interval() const override { return timer_.interval(); }
    QTimer& timer() { return timer_; }

private:
    QTimer timer_;
};

}  // namespace tarvik
