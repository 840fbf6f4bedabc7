#include "app/maintick.h"

#include "core/guard.h"

namespace tarvik {

void MainTick::mainTick() {
    // A modal box opened inside a tick runs a nested event loop; a tick must never overlap another.
    if (inTick_) return;
    inTick_ = true;

    silently([&] {
        float e = time_.elapsedSeconds(lastTick);
        if (e >= 1.0f) {
            lastTick = lastTick + 1.0f;
            if (lastTick >= 86400.0f) lastTick = lastTick - 86400.0f;
            silently([&] { host_.UpdateGeneral(); });
        }
        // Behind by two seconds or more: the missed seconds are dropped and the beat restarts from now.
        if (e >= 2.0f) lastTick = time_.clock().secondsSinceMidnight();
    });
    silently([&] {
        if (time_.elapsedSeconds(mapRefreshStamp) >= 1.0f) {
            mapRefreshStamp = time_.clock().secondsSinceMidnight();
            silently([&] { host_.updateMap(); });
            silently([&] { host_.markGlobalstarRowIfOnline(); });
        }
    });
    silently([&] { host_.updateStatus(false); });
    silently([&] { host_.rxLamp().countDown(); });
    silently([&] { host_.txLamp().countDown(); });
    silently([&] {
        if (host_.takePollRequest()) {
            log_.addText1("<BUFFER> Poll Response");
            host_.queuePollResponse();
        }
    });
    silently([&] { host_.doSend(); });
    silently([&] { host_.countOutbox(); });
    silently([&] { host_.checkModems(); });

    inTick_ = false;
}

}  // namespace tarvik
