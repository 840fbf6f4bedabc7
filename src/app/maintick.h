#pragma once

#include "core/lamp.h"
#include "core/timehelpers.h"

namespace tarvik {

// What the 200 ms tick drives in the other subsystems.
class TickHost {
public:
    virtual ~TickHost() = default;
    virtual void UpdateGeneral() = 0;              // the once-a-second reporting rules
    virtual void updateMap() = 0;                  // moves the vehicle on the map, repaints the window
    virtual void markGlobalstarRowIfOnline() = 0;  // redraw the Globalstar row once a second while online
    virtual void updateStatus(bool reset) = 0;     // redraws changed status rows
    virtual Lamp& rxLamp() = 0;
    virtual Lamp& txLamp() = 0;
    virtual bool takePollRequest() = 0;    // reads and clears the server's poll request
    virtual void queuePollResponse() = 0;  // queues the position report answering a poll
    virtual void doSend() = 0;             // the transmit scheduler
    virtual void countOutbox() = 0;        // queue statistics for the status list
    virtual void checkModems() = 0;        // modem supervision and the Internet keep-alive
};

// The program's heartbeat, run by the main window's 200 ms timer.
class MainTick {
public:
    MainTick(TimeHelpers& time, EventLog& log, TickHost& host) : time_(time), log_(log), host_(host) {}

    void mainTick();

    TimeHelpers& time() { return time_; }

    float lastTick = 0;         // time of the last once-a-second beat, seconds since midnight
    float mapRefreshStamp = 0;  // time of the last map refresh; 0 makes the first tick refresh

private:
    TimeHelpers& time_;
    EventLog& log_;
    TickHost& host_;
    bool inTick_ = false;
};

}  // namespace tarvik
