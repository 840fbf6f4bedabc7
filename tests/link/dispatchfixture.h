#pragma once

// A started Link with every part the server's messages reach: the real settings store on a Tarvik.ini in
// a private program folder, the real waypoint file writer, and recorders for the message view, the
// Reporting dialog's refresh, the sound and the screen wake.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/settingsstore.h"
#include "linkfixture.h"
#include "core/waypoints.h"

namespace tarvik::test {

// The values a unit without a settings file runs with (the built-in defaults of Tarvik.ini).
inline void defaultSettings(Settings& s) {
    s.cityMinTime = 10;
    s.cityMaxTime = 3600;
    s.cityDist = 1000;
    s.highwayMinTime = 10;
    s.highwayMaxTime = 3600;
    s.highwayDist = 10000;
    s.cityThreshold = 400;
    s.highwayThreshold = 700;
    s.useCityTime = true;
    s.useHighwayTime = true;
    s.useCityDistance = false;
    s.useHighwayDistance = false;
    s.useOverspeed = false;
    s.useStops = true;
    s.useStarts = true;
    s.useWaypoints = false;
    s.overSpeed = 1300;
    s.overTime = 30;
    s.stopTime = 300;
    s.stopSpeed = 100;
    s.startTime = 10;
    s.goSpeed = 300;
    s.bufferTime = 3600;
    s.bufferEvents = 0;
    s.headTime = 10;
    s.headChange = 0;
    s.minSats = 3;
    s.gsPPPTimeout = 5;
    s.ipCheck = 840;
    s.ipAddress1 = s.gsAddress1 = 127;
    s.ipAddress2 = s.gsAddress2 = 0;
    s.ipAddress3 = s.gsAddress3 = 0;
    s.ipAddress4 = s.gsAddress4 = 1;
}

// A started link with the built-in settings and its server-message parts connected, for dispatching.
struct DispatchRig : LinkRig {
    explicit DispatchRig(const std::filesystem::path& folder) : LinkRig(folder) {
        settings.rxFile = settings.appFolder + "data.in";
        defaultSettings(settings);
        start();
        log.lines.clear();
    }

    // What the parser does with a complete message: dispatch it, then run the requested reply.
    DispatchResult dispatch(const Bytes& message, bool retry = false) {
        DispatchResult r;
        link->dispatchMessage(message, retry, r);
        link->sendReply(r);
        return r;
    }
    DispatchResult fromBackup(const Bytes& message) {
        DispatchResult r;
        link->backupDispatch(message, r);
        link->sendReply(r);
        return r;
    }

    // The messages queued since start-up (entry 0 holds the Device Reset), oldest first.
    std::vector<const MsgRecord*> queued() const {
        std::vector<const MsgRecord*> v;
        for (int i = 1; i < kStoreEntries; ++i)
            if (link->msgTable[i].length > 0) v.push_back(&link->msgTable[i]);
        std::sort(v.begin(), v.end(),
                  [](const MsgRecord* a, const MsgRecord* b) { return a->messageNumber < b->messageNumber; });
        return v;
    }
};

}  // namespace tarvik::test
