#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/eventlog.h"
#include "core/guard.h"
#include "core/timehelpers.h"
#include "link/linkrecord.h"

namespace tarvik {

// One modem machine as the supervision tick drives it: whether its serial port is open, and one step for
// the state held in its link record.
class ModemMachine {
public:
    virtual ~ModemMachine() = default;
    virtual bool portOpen() = 0;
    // Runs the step of the record's current state only. A state the step sets is acted on at the next
    // tick; a state without a step does nothing.
    virtual void step() = 0;
};

// The modem supervision tick, called every 200 ms as the main tick's last step: the Internet keep-alive,
// then one step of each modem machine whose port is open, in the order they were added (Globalstar,
// Iridium, satellite terminal). A machine runs whether or not its bearer is the active one; a closed port
// skips its machine and leaves its record as it is. A failing step is logged
// "<ERROR> checkModems (...)" and the next section still runs.
class ModemSupervision {
public:
    ModemSupervision(EventLog& log, std::function<void()> keepAlive)
        : log_(log), keepAlive_(std::move(keepAlive)) {}

    void addMachine(ModemMachine& machine) { machines_.push_back(&machine); }

    void checkModems() {
        if (keepAlive_) guarded(log_, "checkModems", keepAlive_);
        for (ModemMachine* m : machines_) {
            bool open = false;
            guarded(log_, "checkModems", [&] { open = m->portOpen(); });
            if (open) guarded(log_, "checkModems", [&] { m->step(); });
        }
    }

private:
    EventLog& log_;
    std::function<void()> keepAlive_;
    std::vector<ModemMachine*> machines_;
};

// What one command-and-wait state of a modem machine waits for.
struct CommandWait {
    float timeout = 0;             // seconds from the command until it is sent again
    std::int32_t retryLimit = 0;   // time-outs after which the machine falls back; 0: it never does
    std::int32_t next = 0;         // the state once the answer is recorded
    std::int32_t fallback = 0;     // the state after retryLimit time-outs (the machine's first or idle state)
    std::int32_t LinkRecord::*counter = &LinkRecord::retries;  // the retry counter this state counts in
};

enum class WaitOutcome {
    Sent,      // the command went out (or its write failed, which counts as sent)
    Answered,  // the answer was recorded: the record moved to `next`
    TimedOut,  // no answer within the time-out: the command goes out again at the next step
    GaveUp,    // the retry limit was reached: the record moved to `fallback`
    Waiting,   // nothing yet
};

// The command-and-wait pattern the modem machines share, one step of it:
//  - not awaiting: `send` clears the awaited answer and writes the command; `commandTime` is stamped and
//    `awaiting` set (a failing send is logged under `logName` and still counts as sent, so the time-out
//    sends it again);
//  - awaiting and `answered()`: the next state, the retry counter to 0, the row redrawn;
//  - awaiting, no answer, the time-out reached (elapsed >= timeout, across midnight): send again at the next
//    step and count a retry; at the limit fall back and redraw the row.
template <class Send, class Answered>
WaitOutcome commandAndWait(LinkRecord& r, TimeHelpers& time, EventLog& log, const CommandWait& w, Send&& send,
                           Answered&& answered, std::string_view logName = "checkModems") {
    if (!r.awaiting) {
        guarded(log, logName, send);
        r.commandTime = time.clock().secondsSinceMidnight();
        r.awaiting = true;
        return WaitOutcome::Sent;
    }
    if (answered()) {
        r.state = w.next;
        r.awaiting = false;
        r.*w.counter = 0;
        r.changed = true;
        return WaitOutcome::Answered;
    }
    if (time.elapsedSeconds(r.commandTime) >= w.timeout) {
        r.awaiting = false;
        r.*w.counter += 1;
        if (w.retryLimit > 0 && r.*w.counter >= w.retryLimit) {
            r.state = w.fallback;
            r.changed = true;
            return WaitOutcome::GaveUp;
        }
        return WaitOutcome::TimedOut;
    }
    return WaitOutcome::Waiting;
}

}  // namespace tarvik
