#pragma once

// The link the fuzz targets over the link protocol start from: a Link over recording fakes (bearers,
// window, positioning, log), a clock set by hand at 100 s, and a program folder that does not exist, so
// no outbox file is ever found or written. Made afresh for every input, so each input starts from the same
// state and a crash reproduces from its input alone.

#include <functional>

#include "link/link.h"
#include "support/fakebearers.h"
#include "support/fakelink.h"
#include "support/fakes.h"

namespace tarvik::test {

struct LinkFixture {
    // `configure` changes the settings before the link is made and its records initialised.
    explicit LinkFixture(const std::function<void(Settings&)>& configure = {})
        : settings(initialSettings(configure)) {
        senders.attach(link);
        link.initLinks();
    }
    LinkFixture(const LinkFixture&) = delete;
    LinkFixture& operator=(const LinkFixture&) = delete;

    Settings settings;
    FakeClock clock = at100s();
    FixedZone zone{TimeZoneRecord{}};
    RecordingLog log;
    TimeHelpers time{clock, zone, log};
    FixedRandom random{0.5};
    WaypointTable waypoints;
    RecordingSenders senders{settings};
    RecordingWindow window;
    RecordingPositioning positioning;
    Link link{settings, time, random, log, waypoints, senders, window, positioning};

private:
    static FakeClock at100s() {
        FakeClock c;
        c.seconds = 100;
        return c;
    }
    static Settings initialSettings(const std::function<void(Settings&)>& configure) {
        Settings s;
        s.appFolder = "/nonexistent-tarvik-fuzz/";
        if (configure) configure(s);
        return s;
    }
};

}  // namespace tarvik::test
