#pragma once

#include <functional>

namespace tarvik {

// A repeating timer of the window thread (the forms' Timer controls).
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;

    std::function<void()> onTimeout;
};

}  // namespace tarvik
