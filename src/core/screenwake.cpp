/*
 * Closing savers and waking the display run under separate guarded calls, so a failure in the
 * first does not keep the second from running.
 */
#include "core/screenwake.h"

#include "core/guard.h"

namespace tarvik {

void ScreenWake::CancelScreenSaver() {
    guarded(log_, "CancelScreenSaver", [&] {
        for (int saver : platform_.runningSavers())
            if (closeSaverWindow(saver, 0) == 0) break;
    });
    guarded(log_, "CancelScreenSaver", [&] { platform_.displayRequired(); });
}

std::int32_t ScreenWake::closeSaverWindow(int saver, std::int32_t) {
    silently([&] { platform_.closeSaver(saver); });
    return 1;
}

}  // namespace tarvik
