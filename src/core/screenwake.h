#pragma once

#include <cstdint>
#include <vector>

#include "core/eventlog.h"

namespace tarvik {

// What the platform offers to take a screen saver off the screen. Nothing here unlocks a locked session:
// a saver that guards a lock gives way to the lock screen, not to the desktop.
class ScreenSaverPlatform {
public:
    virtual ~ScreenSaverPlatform() = default;
    // The screen savers running now, as handles for closeSaver; empty when none runs. Raises when the
    // platform cannot be asked.
    virtual std::vector<int> runningSavers() = 0;
    // Asks one screen saver to end.
    virtual void closeSaver(int saver) = 0;
    // Switches a display that was powered down back on and restarts its idle time once; it does not keep
    // the display on.
    virtual void displayRequired() = 0;
};

// Brings the program back on the screen for the driver: closes running screen savers and wakes the
// display.
class ScreenWake {
public:
    ScreenWake(ScreenSaverPlatform& platform, EventLog& log) : platform_(platform), log_(log) {}

    // Closes every running screen saver (each through closeSaverWindow), then wakes the display, also
    // when closing failed. A failing step logs "<ERROR> CancelScreenSaver (...)"; no screen saver running
    // is no failure.
    void CancelScreenSaver();

    // Asks one screen saver to end, passing over any failure; always 1, so that every saver is visited.
    std::int32_t closeSaverWindow(int saver, std::int32_t value);

private:
    ScreenSaverPlatform& platform_;
    EventLog& log_;
};

}  // namespace tarvik
