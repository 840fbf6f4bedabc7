#pragma once

namespace tarvik {

// The emergency ("panic") state of the unit, never stored: the emergency trigger writes it, the reporting
// rules read `emgActive` every second. `emgActive` and `emgPending` are never both true.
struct EmergencyState {
    bool emgActive = false;   // the emergency is on: emergency reporting rules apply
    bool emgPending = false;  // the countdown window is open; the emergency is not on yet
};

}  // namespace tarvik
