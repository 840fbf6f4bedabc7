#pragma once

// A TickHost for tests that build a MainTick only because Startup needs one and never run the tick's
// work: every step does nothing, and a lamp asked for ends the test at once.

#include <cstdlib>

#include "app/maintick.h"

namespace tarvik::test {

struct IdleTickHost : TickHost {
    void UpdateGeneral() override {}
    void updateMap() override {}
    void markGlobalstarRowIfOnline() override {}
    void updateStatus(bool) override {}
    Lamp& rxLamp() override { std::abort(); }
    Lamp& txLamp() override { std::abort(); }
    bool takePollRequest() override { return false; }
    void queuePollResponse() override {}
    void doSend() override {}
    void countOutbox() override {}
    void checkModems() override {}
};

}  // namespace tarvik::test
