#pragma once

#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "core/eventlog.h"
#include "core/settings.h"
#include "core/timehelpers.h"
#include "position/emergencystate.h"
#include "position/reportqueue.h"
#include "core/gpsfix.h"
#include "position/tripstats.h"
#include "core/waypoints.h"

namespace tarvik {

// What the pass reads of the bearers, and the restart of the satellite terminal when it is the GPS source.
class ReportingBearers {
public:
    virtual ~ReportingBearers() = default;

    // The active bearer; 0 when none is available.
    virtual std::int32_t activeModem() = 0;
    // The satellite terminal's link is ready (state 23).
    virtual bool satelliteReady() = 0;
    // Restarts the satellite terminal's machine (state 0, not available, row redrawn) and chooses the
    // active bearer anew.
    virtual void restartSatellite() = 0;
};

// The GPS receiver: its set-up sentences sent again and the fix invalidated (Positioning::resetGPS).
class ReceiverReset {
public:
    virtual ~ReceiverReset() = default;
    virtual void resetGPS(bool full) = 0;
};

// The fix and the counters the pass shares with positioning and the link protocol.
struct FixAndAges {
    GpsFix& currentFix;
    std::int32_t& rmcAge;         // seconds since the last accepted $GPRMC, 0..255 (255 never)
    std::int32_t& ggaAge;         // the same for $GPGGA
    std::int16_t& firstFixCount;  // consecutive passes with a valid fix, 0..11
    std::int32_t& reportAge;      // passes since the last position report, 0..65535
};

struct ReportingPorts {
    TimeHelpers& time;  // the stamp clock, elapsed seconds, local time to UTC
    const Settings& settings;
    FixAndAges fix;
    WaypointTable& waypoints;
    ReportQueue& queue;
    EventLog& log;
    ReceiverReset& receiver;
    ReportingBearers& bearers;
    const EmergencyState& emergency;  // written by the emergency trigger, read here
};

// The state the reporting pass keeps from one second to the next; all zero at start.
struct ReportingState {
    enum class Mode : std::int16_t { City = 0, Highway = 1 };

    Mode reportMode = Mode::City;
    std::int32_t motionTimer = 0;   // passes towards a start while stopped, towards a stop while moving
    std::int32_t noFixSeconds = 0;  // passes without a valid fix, counted up to 301
    bool moving = false;
    bool overspeedActive = false;     // an overspeed alert went out and the speed has not fallen back
    std::int32_t overspeedTimer = 0;  // passes above the limit towards an alert
    GpsFix stopFix;                   // where the vehicle first stood still: the stop report's position
    GpsFix overspeedFix;              // the fix at the episode's highest speed: the alert's position
    GpsFix startFix;                  // where the vehicle first reached the go speed
    double lastPointLat = 0;          // the odometer's reference point; both 0: none yet
    double lastPointLon = 0;
    double lastPointTime = 0;       // stampSeconds() when the reference point was taken
    std::int32_t headingRef = 0;    // heading at the last heading-change report
    std::int32_t headingTimer = 0;  // passes the heading has differed from headingRef
    std::int32_t overspeedWarnCount = 0;
    std::int32_t metresSinceReport = 0;
    TripStats stopTrip;   // taken when the vehicle first stood still, sent with the stop report
    TripStats startTrip;  // taken when the vehicle first reached the go speed, sent with the start report
    TripStats trip;       // the live trip statistics
    std::int32_t odometerRest = 0;       // metres not yet counted into trip.distance (below 100)
    std::int32_t inactivitySeconds = 0;  // passes stopped towards the inactivity alert; -1 once it went out
};

// The once-a-second reporting pass (UpdateGeneral): supervises the fix, runs the trip counters and the
// odometer, and queues the reports the fleet relies on: no fix, first fix, waypoint arrival, start, stop,
// overspeed, inactivity, city and highway position reports by time and distance, emergency position
// reports and heading changes, at most one position report per pass. Every counter counts passes, taken as
// seconds: the main tick calls it once per second of its own clock and never makes up missed seconds.
class ReportingPass {
public:
    explicit ReportingPass(ReportingPorts ports) : p_(ports) {}

    void UpdateGeneral();

    ReportingState state;

private:
    void odometer(std::int32_t& driven);
    void waypoints(std::int32_t driven);
    void stoppedState(std::int32_t reportSpeed);
    void movingState(std::int32_t reportSpeed);
    void overspeed(std::int32_t reportSpeed, bool fixOk, bool& report);
    void queue(std::int32_t type, std::int32_t eventCode, const Bytes& text, std::int32_t priority,
               const GpsFix& fix, const std::string& displayText = {});

    ReportingPorts p_;
};

}  // namespace tarvik
