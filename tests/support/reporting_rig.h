#pragma once

// The reporting pass on a fake clock with a recording report queue: the real positioning object holds the
// fix and its ages, so a test can set the fix directly or feed sentences through the real parser.

#include <string>
#include <utility>
#include <vector>

#include "link/report.h"
#include "position/positioning.h"
#include "position/reportingpass.h"
#include "support/fakes.h"
#include "support/scriptedvehicle.h"

namespace tarvik::test {

struct QueuedReport {
    std::int32_t type, eventCode;
    Bytes text;
    std::int32_t pagerNumber, priority;
    GpsFix fix;
    bool store;
    std::string displayText;
    Bytes packet;  // the type byte, the report fields the type selects and the text, as the link sends it
    int pass;      // the pass that queued it, counted from 1
};

// Records what the pass queues; a report with a valid fix ends the wait for the first fix, as the link's
// store does.
class RecordingQueue : public ReportQueue {
public:
    explicit RecordingQueue(Positioning& positioning) : positioning_(positioning) {}
    void formBlock(std::int32_t type, std::int32_t eventCode, const Bytes& text, std::int32_t pagerNumber,
                   std::int32_t priority, const GpsFix& fix, bool store,
                   const std::string& displayText) override {
        packet_.clear();
        packet_.push_back(static_cast<std::uint8_t>(type));
        if (addReportFields(packet_, type, eventCode, fix)) positioning_.firstFixCount = 11;
        packet_.insert(packet_.end(), text.begin(), text.end());
        types.push_back(type);
        if (keepReports)
            reports.push_back(
                {type, eventCode, text, pagerNumber, priority, fix, store, displayText, packet_, *pass});
    }
    std::vector<QueuedReport> reports;
    std::vector<std::int32_t> types;  // the type of every report, kept also without keepReports
    // False: a report is still formed (its fields written, the first fix taken) but only its type is kept,
    // for a caller that reads nothing else of it (a fuzz target's thousands of passes).
    bool keepReports = true;
    const int* pass = nullptr;

    std::vector<QueuedReport> ofType(std::int32_t type) const {
        std::vector<QueuedReport> out;
        for (const QueuedReport& r : reports)
            if (r.type == type) out.push_back(r);
        return out;
    }
    std::vector<int> passesOf(std::int32_t type) const {
        std::vector<int> out;
        for (const QueuedReport& r : reports)
            if (r.type == type) out.push_back(r.pass);
        return out;
    }

private:
    Positioning& positioning_;
    Bytes packet_;  // the packet being formed; its room is kept from one report to the next
};

class CountingReceiver : public ReceiverReset {
public:
    explicit CountingReceiver(Positioning& positioning) : positioning_(positioning) {}
    void resetGPS(bool full) override {
        ++resets;
        positioning_.resetGPS(full);
    }
    int resets = 0;

private:
    Positioning& positioning_;
};

class FakeBearers : public ReportingBearers {
public:
    std::int32_t active = 0;
    bool satReady = false;
    int restarts = 0;
    std::int32_t activeModem() override { return active; }
    bool satelliteReady() override { return satReady; }
    void restartSatellite() override { ++restarts; }
};

// Reporting settings with every rule off and the motion rules out of reach; each test turns on its own.
inline Settings quietSettings() {
    Settings s;
    s.gpsUDPActive = true;
    s.cityThreshold = 400;
    s.highwayThreshold = 700;
    s.cityMinTime = 1;
    s.cityMaxTime = 64800;
    s.cityDist = 65440;
    s.highwayMinTime = 1;
    s.highwayMaxTime = 64800;
    s.highwayDist = 65440;
    s.overSpeed = 1300;
    s.overTime = 30;
    s.stopTime = 300;
    s.stopSpeed = 50;
    s.startTime = 10;
    s.goSpeed = 2560;
    s.inactivityTime = 60;
    return s;
}

// Metres to degrees of latitude on the sphere the distances are measured on.
inline double northDegrees(double metres) {
    return metres / 6371000.0 * 180.0 / 3.141592654;
}

struct PassRig {
    Settings settings = quietSettings();
    RecordingLog log;
    FakeClock clock;
    FixedZone zone{centralEurope()};
    TimeHelpers time{clock, zone, log};
    Positioning positioning{settings, log, time};
    WaypointTable waypoints;
    RecordingQueue queue{positioning};
    CountingReceiver receiver{positioning};
    FakeBearers bearers;
    EmergencyState emergency;
    ReportingPass pass{ReportingPorts{.time = time,
                                      .settings = settings,
                                      .fix = {positioning.currentFix, positioning.rmcAge, positioning.ggaAge,
                                              positioning.firstFixCount, positioning.reportAge},
                                      .waypoints = waypoints,
                                      .queue = queue,
                                      .log = log,
                                      .receiver = receiver,
                                      .bearers = bearers,
                                      .emergency = emergency}};
    int passes = 0;

    PassRig() {
        queue.pass = &passes;
        clock.seconds = 36000;
    }

    // One second: the clock moves on and the pass runs.
    void second() {
        clock.advance(1);
        ++passes;
        pass.UpdateGeneral();
    }

    // A fix as the parser leaves it after a fresh $GPRMC, then one pass.
    void fix(double lat, double lon, int speed, int heading = 0, bool valid = true) {
        GpsFix& f = positioning.currentFix;
        f.latitude = lat;
        f.longitude = lon;
        f.speed = static_cast<std::int16_t>(valid ? speed : 0);
        f.heading = static_cast<std::int16_t>(heading);
        f.valid = valid;
        f.rmcActive = valid;
        positioning.rmcAge = 0;
        positioning.ggaAge = 0;
        second();
    }
    // The vehicle's sentences through the real parser, then one pass; the vehicle then drives on.
    void feed(ScriptedVehicle& v) {
        positioning.parseGPS(v.rmc());
        positioning.parseGPS(v.gga());
        second();
        v.step();
    }

    int count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : log.lines)
            n += l == line;
        return n;
    }
};

}  // namespace tarvik::test
