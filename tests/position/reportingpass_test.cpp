// The once-a-second reporting pass: scenario tables per rule family on a fake clock with a recording
// report queue, fed directly (the fix of each pass) or by a scripted vehicle through the real NMEA parser.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/reporting_rig.h"

namespace tarvik::test {
namespace {

constexpr double kLat = 47.0, kLon = 8.0;

// ---- fix supervision ----------------------------------------------------------------------------------

TEST(ReportingFix, StaleAfterFiveSilentPassesReceiverSetUpOnceAtThirty) {
    PassRig r;
    for (int i = 0; i < 3; ++i)
        r.fix(kLat, kLon, 30);
    const int lastSentence = r.passes - 1;  // the last sentence came before the last of these passes
    std::vector<int> staleAt, resetsAt;
    for (int i = 1; i <= 300; ++i) {
        const bool wasValid = r.positioning.currentFix.valid;
        const int resets = r.receiver.resets;
        r.second();
        if (wasValid && !r.positioning.currentFix.valid) staleAt.push_back(r.passes - lastSentence);
        if (r.receiver.resets != resets) resetsAt.push_back(r.passes - lastSentence);
    }
    EXPECT_EQ(staleAt, std::vector<int>{5});
    EXPECT_EQ(resetsAt, std::vector<int>{30});
    EXPECT_EQ(r.positioning.rmcAge, 255);
    // Stale keeps the position and zeroes the speed; the fix time is now, in UTC.
    EXPECT_EQ(r.positioning.currentFix.latitude, kLat);
    EXPECT_EQ(r.positioning.currentFix.speed, 0);
    EXPECT_FALSE(r.positioning.currentFix.rmcActive);
}

TEST(ReportingFix, TheSatelliteTerminalAsGpsSourceIsRestartedAfterThirtySilentPasses) {
    struct Row {
        bool gpsActive, gpsUDPActive, pdtActive, satReady;
        int restarts;
    } rows[] = {
        {false, false, true, true, 1},  {true, false, true, true, 0},   {false, true, true, true, 0},
        {false, false, false, true, 0}, {false, false, true, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << row.gpsActive << row.gpsUDPActive << row.pdtActive << row.satReady);
        PassRig r;
        r.settings.gpsActive = row.gpsActive;
        r.settings.gpsUDPActive = row.gpsUDPActive;
        r.settings.pdtActive = row.pdtActive;
        r.bearers.satReady = row.satReady;
        r.fix(kLat, kLon, 0);
        for (int i = 0; i < 120; ++i)
            r.second();
        EXPECT_EQ(r.bearers.restarts, row.restarts);
        EXPECT_EQ(r.receiver.resets, 1);
        if (row.restarts) {
            EXPECT_EQ(r.positioning.rmcAge, 255);
            EXPECT_EQ(r.positioning.ggaAge, 255);
        }
    }
}

// ---- first fix and no fix -----------------------------------------------------------------------------

// A script of passes: V a valid fix, I an invalid one (status V), T a text message queued with the fix
// before the pass, anything else nothing new (the sentences stop).
std::vector<int> positionReportsOf(PassRig& r, const std::string& script) {
    for (char c : script) {
        if (c == 'T') {
            r.queue.formBlock(254, 0, toBytes("hi"), 0, 3, r.positioning.currentFix, false, "hi");
            r.queue.reports.pop_back();
            c = 'V';
        }
        if (c == 'V')
            r.fix(kLat, kLon, 0);
        else if (c == 'I')
            r.fix(kLat, kLon, 0, 0, false);
        else
            r.second();
    }
    return r.queue.passesOf(190);
}

TEST(ReportingFirstFix, QueuedOnTheEleventhConsecutiveValidPass) {
    struct Row {
        const char* script;
        std::vector<int> reports;
    } rows[] = {
        {"VVVVVVVVVVVVVVVVVVVV", {11}},
        {"VVVVVIVVVVVVVVVVVVVV", {17}},  // a lost fix restarts the count
        {"VVVVVTVVVVVVVVVVVVVV", {}},    // a message with a valid fix makes it needless
        {"IIIIIVVVVVVVVVVV", {16}},
        {"VVVVVVVVVVVVIIIIIVVVVVVVVVVVV", {11}},  // once fixed, a short loss does not report again
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        PassRig r;
        EXPECT_EQ(positionReportsOf(r, row.script), row.reports);
    }
}

TEST(ReportingNoFix, AMovingVehicleReportsOnceOnTheThreeHundredthPassWithoutAFix) {
    for (bool moving : {true, false}) {
        SCOPED_TRACE(moving ? "moving" : "stopped");
        PassRig r;
        r.settings.goSpeed = 300;
        r.settings.startTime = 1;
        r.fix(kLat, kLon, moving ? 40 : 0);
        EXPECT_EQ(r.pass.state.moving, moving);
        r.positioning.firstFixCount = 11;  // no first-fix report in the way
        for (int i = 0; i < 700; ++i)
            r.fix(kLat, kLon, 0, 0, false);
        const std::vector<QueuedReport> reports = r.queue.ofType(190);
        if (!moving) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].pass, 1 + 300);
        EXPECT_FALSE(reports[0].fix.valid);
        EXPECT_EQ(reports[0].packet[1] & 1, 0);  // the valid bit of the report fields
        // The next outage reports again.
        for (int i = 0; i < 20; ++i)
            r.fix(kLat, kLon, 40);
        for (int i = 0; i < 300; ++i)
            r.fix(kLat, kLon, 0, 0, false);
        EXPECT_EQ(r.queue.ofType(190).size(), 2u);
    }
}

// ---- odometer -----------------------------------------------------------------------------------------

TEST(ReportingOdometer, CountsFromTenMetresInHundredMetreUnitsAndRejectsJumps) {
    PassRig r;
    r.fix(kLat, kLon, 10);  // only the reference point
    EXPECT_EQ(r.pass.state.lastPointLat, kLat);
    EXPECT_EQ(r.pass.state.metresSinceReport, 0);

    r.fix(kLat + northDegrees(9), kLon, 10);  // 9 m: nothing yet, the reference stays
    EXPECT_EQ(r.pass.state.metresSinceReport, 0);
    EXPECT_EQ(r.pass.state.lastPointLat, kLat);
    r.fix(kLat + northDegrees(18), kLon, 10);  // 18 m from the reference
    EXPECT_EQ(r.pass.state.metresSinceReport, 18);
    EXPECT_EQ(r.pass.state.odometerRest, 18);

    // 232 m more in four passes: 250 m in all, 2 units and 50 m over.
    double at = 18;
    for (double step : {58.0, 58.0, 58.0, 58.0}) {
        at += step;
        r.fix(kLat + northDegrees(at), kLon, 10);
    }
    EXPECT_EQ(r.pass.state.trip.distance, 2);
    EXPECT_EQ(r.pass.state.odometerRest, 50);
    EXPECT_EQ(r.pass.state.metresSinceReport, 250);

    // A jump of 1000 m in one second is faster than 80 m/s: not counted, but its end is the new reference.
    at += 1000;
    r.fix(kLat + northDegrees(at), kLon, 10);
    EXPECT_EQ(r.pass.state.metresSinceReport, 250);
    EXPECT_EQ(r.pass.state.lastPointLat, kLat + northDegrees(at));

    // Ten minutes without a fix, then 5 km further on: 5000 m in 601 s is plausible and counted.
    for (int i = 0; i < 600; ++i)
        r.fix(kLat + northDegrees(at), kLon, 0, 0, false);
    at += 5000;
    r.fix(kLat + northDegrees(at), kLon, 10);
    EXPECT_EQ(r.pass.state.metresSinceReport, 5250);
    EXPECT_EQ(r.pass.state.trip.distance, 52);
    EXPECT_EQ(r.pass.state.odometerRest, 50);
}

// The jump filter measures the time since the reference point on a clock that does not wrap at midnight:
// after an outage of a day and more (the computer suspended, the receiver unplugged) the distance driven is
// still plausible and counted, and a real jump still is not.
TEST(ReportingOdometer, AnOutageLongerThanADayStillCountsTheDistanceDriven) {
    struct Row {
        double outage;  // seconds without a pass
        double metres;  // from the reference point to where the fix returns
        std::int32_t counted;
    } rows[] = {
        {86400 + 60, 20000, 20000},   // a day and a minute: 20 km is plausible
        {3 * 86400, 60000, 60000},    // three days
        {86400 - 100, 20000, 20000},  // just under a day
        {10, 20000, 0},               // 20 km in 11 s is a jump
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.outage);
        PassRig r;
        r.fix(kLat, kLon, 10);  // the reference point
        r.clock.advance(row.outage);
        r.fix(kLat + northDegrees(row.metres), kLon, 10);
        EXPECT_EQ(r.pass.state.metresSinceReport, row.counted);
        EXPECT_EQ(r.pass.state.lastPointLat, kLat + northDegrees(row.metres));
    }
}

TEST(ReportingOdometer, AScriptedDriveThroughTheParserCountsItsDistance) {
    PassRig r;
    ScriptedVehicle v(kLat, kLon);
    v.course = 60;
    v.speed = 39;  // 20.06 m a second, counted as 20 m on each pass
    for (int i = 0; i < 600; ++i)
        r.feed(v);
    // 599 seconds of driving from the first fix, the reference point.
    EXPECT_EQ(r.pass.state.trip.distance, 119);
    EXPECT_EQ(r.pass.state.odometerRest, 80);
    EXPECT_EQ(r.pass.state.metresSinceReport, 11980 - 10 * 20);  // since the first-fix report on pass 11
    EXPECT_EQ(r.pass.state.trip.movingSeconds, 600);
    EXPECT_EQ(r.pass.state.trip.maxSpeed, 39);
}

// ---- waypoints ----------------------------------------------------------------------------------------

WaypointRecord waypoint(std::int32_t id, double lat, double lon, std::int32_t inner, std::int32_t outer) {
    WaypointRecord w;
    w.id = id;
    w.latitude = lat;
    w.longitude = lon;
    w.innerRadius = inner;
    w.outerRadius = outer;
    return w;
}

TEST(ReportingWaypoints, ArrivalOncePerVisitReArmedAfterLeaving) {
    PassRig r;
    r.settings.useWaypoints = true;
    r.waypoints.wayPoints.push_back(waypoint(300, kLat + northDegrees(1000), kLon, 100, 200));
    // Drive north through the waypoint at 10 m a pass from 1 km south of it, to 500 m beyond.
    for (int m = 0; m <= 1500; m += 10)
        r.fix(kLat + northDegrees(m), kLon, 19);
    std::vector<QueuedReport> arrivals = r.queue.ofType(254);
    ASSERT_EQ(arrivals.size(), 1u);
    // Reported when the distance first grows: the pass at 1010 m.
    EXPECT_NEAR(arrivals[0].fix.latitude, kLat + northDegrees(1010), 1e-9);
    EXPECT_EQ(arrivals[0].eventCode, 4);
    EXPECT_EQ(arrivals[0].text, (Bytes{44, 129}));  // ID 300
    EXPECT_EQ(arrivals[0].priority, 4);
    EXPECT_TRUE(arrivals[0].store);
    EXPECT_EQ(arrivals[0].displayText, "");
    EXPECT_FALSE(r.waypoints.wayPoints[1].inside);  // left beyond 200 m, without a report

    // Back into the inner radius and stop: the new visit is reported at the first standstill, once.
    for (int m = 1500; m >= 1050; m -= 10)
        r.fix(kLat + northDegrees(m), kLon, 19);
    for (int i = 0; i < 30; ++i)
        r.fix(kLat + northDegrees(1050), kLon, 0);
    for (int i = 0; i < 5; ++i)
        r.fix(kLat + northDegrees(1050 - 10 * i), kLon, 19);  // moving again inside the same visit
    arrivals = r.queue.ofType(254);
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[1].fix.speed, 0);
    EXPECT_NEAR(arrivals[1].fix.latitude, kLat + northDegrees(1050), 1e-9);
}

TEST(ReportingWaypoints, IdBytesAndTheSwitch) {
    for (std::int32_t id : {300, 1, 255, 256, 32767, 65535}) {
        PassRig r;
        r.settings.useWaypoints = true;
        r.waypoints.wayPoints.push_back(waypoint(id, kLat, kLon, 100, 100));
        r.fix(kLat, kLon, 0);
        r.fix(kLat, kLon, 0);
        ASSERT_EQ(r.queue.ofType(254).size(), 1u) << id;
        EXPECT_EQ(r.queue.ofType(254)[0].text, (Bytes{static_cast<std::uint8_t>(id & 255),
                                                      static_cast<std::uint8_t>(((id / 256) & 255) | 128)}))
            << id;
    }
    // With the waypoint rule off the run-time fields are not touched.
    PassRig r;
    r.waypoints.wayPoints.push_back(waypoint(7, kLat, kLon, 100, 100));
    r.waypoints.wayPoints[1].distance = 1234;
    for (int i = 0; i < 5; ++i)
        r.fix(kLat, kLon, 0);
    EXPECT_EQ(r.waypoints.wayPoints[1].distance, 1234);
    EXPECT_FALSE(r.waypoints.wayPoints[1].inside);
    EXPECT_TRUE(r.queue.ofType(254).empty());
}

TEST(ReportingWaypoints, AnOuterRadiusBelowTheInnerOneDoesNotRepeatTheArrival) {
    // The server may send an outer radius below the inner one; a standing vehicle 150 m from the waypoint
    // is inside the inner radius (200) and beyond the outer one (100). It is reported once, not on every
    // other pass, and the stored radii stay as the server sent them.
    PassRig r;
    r.settings.useWaypoints = true;
    r.waypoints.wayPoints.push_back(waypoint(9, kLat + northDegrees(150), kLon, 200, 100));
    for (int i = 0; i < 20; ++i)
        r.fix(kLat, kLon, 0);
    EXPECT_EQ(r.queue.ofType(254).size(), 1u);
    EXPECT_TRUE(r.waypoints.wayPoints[1].inside);
    EXPECT_EQ(r.waypoints.wayPoints[1].outerRadius, 100);
    // Beyond the inner radius it is left and re-armed.
    r.fix(kLat - northDegrees(100), kLon, 0);
    EXPECT_FALSE(r.waypoints.wayPoints[1].inside);
}

TEST(ReportingWaypoints, AWaypointReachedByARejectedJumpIsStillFound) {
    // The odometer rejects a jump of 1990 m in one second, but the waypoint's distance bound shrinks by it,
    // so the vehicle standing at the waypoint afterwards is found inside and its arrival reported.
    PassRig r;
    r.settings.useWaypoints = true;
    r.waypoints.wayPoints.push_back(waypoint(5, kLat + northDegrees(2000), kLon, 100, 200));
    r.fix(kLat, kLon, 0);
    r.fix(kLat, kLon, 0);
    EXPECT_FALSE(r.waypoints.wayPoints[1].inside);
    r.fix(kLat + northDegrees(1990), kLon, 0);
    EXPECT_EQ(r.pass.state.metresSinceReport, 0);  // not counted as driven
    EXPECT_TRUE(r.waypoints.wayPoints[1].inside);
    r.fix(kLat + northDegrees(1990), kLon, 0);
    EXPECT_EQ(r.queue.ofType(254).size(), 1u);
}

// ---- start and stop -----------------------------------------------------------------------------------

TEST(ReportingMotion, StartOnTheTenthPassAtTheGoSpeedWithTheFirstPassesPosition) {
    PassRig r;
    r.settings.goSpeed = 300;  // 30 km/h
    r.settings.startTime = 10;
    r.settings.useStarts = true;
    for (int i = 0; i < 5; ++i)
        r.fix(kLat, kLon, 0);
    // 9 passes at 17 knots (31.5 km/h), then 15 knots (27.8 km/h): nothing, and the trip is whole.
    for (int i = 1; i <= 9; ++i)
        r.fix(kLat + northDegrees(9 * i), kLon, 17);
    r.fix(kLat + northDegrees(90), kLon, 15);
    EXPECT_TRUE(r.queue.ofType(255).empty());
    EXPECT_FALSE(r.pass.state.moving);
    EXPECT_EQ(r.pass.state.trip.totalSeconds, 15);
    EXPECT_EQ(r.pass.state.trip.movingSeconds, 10);
    EXPECT_EQ(r.pass.state.trip.maxSpeed, 17);

    for (int i = 1; i <= 10; ++i)
        r.fix(kLat + northDegrees(90 + 9 * i), kLon, 17);
    const std::vector<QueuedReport> starts = r.queue.ofType(255);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].pass, 25);
    EXPECT_EQ(starts[0].fix.latitude, kLat + northDegrees(99));  // the first of the ten passes
    EXPECT_EQ(starts[0].eventCode, 32);
    EXPECT_EQ(starts[0].priority, 5);
    EXPECT_TRUE(starts[0].store);
    // The statistics up to the first of those passes: 11 moving seconds, 90 m (not yet a unit), 17 knots
    // (20 mph).
    const Bytes expected{32, 0, 1, 1, 1, 4, 0, 0, 0, 0, 4, 4, 0, 0, 0, 11, 9, 4, 0, 0, 0, 0, 10, 1, 20};
    EXPECT_EQ(starts[0].text, expected);
    EXPECT_TRUE(r.pass.state.moving);
    EXPECT_EQ(r.count("<BUFFER> Start Event"), 1);
}

TEST(ReportingMotion, StopOnTheThreeHundredAndFirstPassFromTheStandstill) {
    PassRig r;
    r.settings.goSpeed = 300;
    r.settings.startTime = 1;
    r.settings.stopSpeed = 50;  // 5 km/h
    r.settings.stopTime = 300;
    r.settings.useStops = true;
    double at = 0;
    for (int i = 0; i < 100; ++i, at += 20)
        r.fix(kLat + northDegrees(at), kLon, 39);
    ASSERT_TRUE(r.pass.state.moving);
    // Creeping at 1 knot never begins a stop.
    for (int i = 0; i < 400; ++i)
        r.fix(kLat + northDegrees(at), kLon, 1);
    EXPECT_TRUE(r.queue.ofType(255).empty());
    // Standstill at pass 501; 2 knots (3.7 km/h) is below the stop speed and keeps counting; a stretch
    // without a fix pauses the count.
    const int standstill = r.passes + 1;
    r.fix(kLat + northDegrees(at), kLon, 0);
    for (int i = 0; i < 100; ++i)
        r.fix(kLat + northDegrees(at), kLon, 2);
    for (int i = 0; i < 50; ++i)
        r.fix(kLat + northDegrees(at), kLon, 0, 0, false);
    EXPECT_EQ(r.pass.state.motionTimer, 101);
    while (r.queue.ofType(255).empty() && r.passes < 2000)
        r.fix(kLat + northDegrees(at), kLon, 0);
    const std::vector<QueuedReport> stops = r.queue.ofType(255);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].pass, standstill + 300 + 50);
    EXPECT_EQ(stops[0].fix.speed, 0);
    EXPECT_EQ(Bytes(stops[0].text.begin(), stops[0].text.begin() + 4), (Bytes{16, 0, 1, 0}));
    // The moving period after the start's snapshot: 99 passes at 39 knots over 1980 m (19 units); creeping
    // at 1 knot is not moving.
    const Bytes stats(stops[0].text.begin() + 4, stops[0].text.end());
    EXPECT_EQ(stats, (Bytes{1, 4, 0, 0, 0, 12, 4, 4, 0, 0, 0, 99, 9, 4, 0, 0, 0, 0, 10, 1, 45}));
    EXPECT_FALSE(r.pass.state.moving);
    EXPECT_EQ(r.pass.state.inactivitySeconds, 0);
    EXPECT_EQ(r.count("<BUFFER> Stop Event"), 1);
}

TEST(ReportingMotion, AnAbandonedStopGivesItsSnapshotBackAndTheSwitchesOnlySilenceTheReports) {
    PassRig r;
    r.settings.goSpeed = 300;
    r.settings.startTime = 1;
    r.settings.stopTime = 5;
    r.fix(kLat, kLon, 39);
    r.fix(kLat, kLon, 0);  // a stop begins: the trip goes into the snapshot
    EXPECT_EQ(r.pass.state.trip, TripStats{});
    r.fix(kLat, kLon, 39);                         // and is abandoned: the snapshot comes back
    EXPECT_EQ(r.pass.state.trip.totalSeconds, 2);  // the start took the first pass into its snapshot
    EXPECT_EQ(r.pass.state.trip.movingSeconds, 1);
    EXPECT_EQ(r.pass.state.trip.maxSpeed, 39);
    for (int i = 0; i < 7; ++i)
        r.fix(kLat, kLon, 0);
    EXPECT_FALSE(r.pass.state.moving);  // stopped without a report: useStops is off
    EXPECT_TRUE(r.queue.ofType(255).empty());
    EXPECT_EQ(r.count("<BUFFER> Stop Event"), 0);
}

TEST(ReportingMotion, AStartTimeOfZeroSwitchesToMovingAtOnce) {
    PassRig r;
    r.settings.startTime = 0;
    r.settings.useStarts = true;
    r.fix(kLat, kLon, 0);
    EXPECT_TRUE(r.pass.state.moving);
    EXPECT_EQ(r.queue.ofType(255).size(), 1u);
}

// ---- inactivity ---------------------------------------------------------------------------------------

TEST(ReportingInactivity, OneAlertPerStoppedPeriodWithItsText) {
    struct Row {
        std::int32_t minutes;
        int pass;  // the pass of the alert, 0 for none in 4000 passes
        const char* text;
    } rows[] = {
        {60, 3602, "Vehicle has not moved for 60 minutes"},
        {1, 62, "Vehicle has not moved for 1 minute"},
        {2, 122, "Vehicle has not moved for 2 minutes"},
        {0, 2, "Vehicle has not moved for 0 minutes"},
        // Read from the file unclamped: the limit in seconds does not fit 32 bits and never comes.
        {40000000, 0, ""},
        {std::numeric_limits<std::int32_t>::max(), 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.minutes);
        PassRig r;
        r.settings.sendInactivity = true;
        r.settings.inactivityTime = row.minutes;
        r.positioning.firstFixCount = 11;
        for (int i = 0; i < 4000; ++i)
            r.fix(kLat, kLon, 0);
        const std::vector<QueuedReport> alerts = r.queue.ofType(254);
        if (row.pass == 0) {
            EXPECT_TRUE(alerts.empty());
            EXPECT_TRUE(r.log.lines.empty());
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].pass, row.pass);
        EXPECT_EQ(alerts[0].eventCode, 1);
        EXPECT_EQ(alerts[0].priority, 4);
        EXPECT_EQ(toString(alerts[0].text), row.text);
        EXPECT_EQ(alerts[0].displayText, row.text);
        EXPECT_EQ(r.count("<BUFFER> Inactivity Timeout"), 1);
        EXPECT_EQ(r.pass.state.inactivitySeconds, -1);
    }
}

TEST(ReportingInactivity, AStopRearmsTheAlert) {
    PassRig r;
    r.settings.sendInactivity = true;
    r.settings.inactivityTime = 1;
    r.settings.goSpeed = 300;
    r.settings.startTime = 1;
    r.settings.stopTime = 2;
    r.positioning.firstFixCount = 11;
    for (int i = 0; i < 100; ++i)
        r.fix(kLat, kLon, 0);
    r.fix(kLat, kLon, 30);
    for (int i = 0; i < 3; ++i)
        r.fix(kLat, kLon, 0);
    ASSERT_FALSE(r.pass.state.moving);
    for (int i = 0; i < 100; ++i)
        r.fix(kLat, kLon, 0);
    EXPECT_EQ(r.queue.passesOf(254), (std::vector<int>{62, 104 + 62}));
}

// ---- overspeed ----------------------------------------------------------------------------------------

TEST(ReportingOverspeed, AlertAtTheHighestSpeedEndTenKmhBelow) {
    PassRig r;
    r.settings.useOverspeed = true;
    r.settings.overSpeed = 1300;  // 130 km/h
    r.settings.overTime = 30;
    r.positioning.firstFixCount = 11;
    // 70 knots is 129.6 km/h: not above the limit.
    for (int i = 0; i < 50; ++i)
        r.fix(kLat, kLon, 70);
    EXPECT_TRUE(r.queue.reports.empty());
    // 31 passes at 71 knots or more, the highest (80) on the twelfth.
    const int first = r.passes + 1;
    for (int i = 1; i <= 31; ++i)
        r.fix(kLat + northDegrees(40 * i), kLon, i == 12 ? 80 : 71 + i % 5);
    const std::vector<QueuedReport> alerts = r.queue.ofType(191);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].pass, first + 30);
    EXPECT_EQ(alerts[0].fix.speed, 80);
    EXPECT_EQ(alerts[0].fix.latitude, kLat + northDegrees(40 * 12));
    EXPECT_EQ(alerts[0].text, Bytes{1});
    EXPECT_EQ(alerts[0].priority, 4);
    EXPECT_EQ(r.count("<WARNING> Vehicle Overspeed Detected"), 1);
    EXPECT_EQ(r.count("<BUFFER> Overspeed Alert"), 1);
    EXPECT_EQ(r.pass.state.trip.overspeedSeconds, 31);
    // 65 knots (120.4 km/h) does not end it; 64 knots (118.5 km/h) does, with a position report.
    for (int i = 0; i < 40; ++i)
        r.fix(kLat, kLon, 65);
    EXPECT_TRUE(r.pass.state.overspeedActive);
    EXPECT_TRUE(r.queue.ofType(190).empty());
    r.fix(kLat, kLon, 64);
    EXPECT_FALSE(r.pass.state.overspeedActive);
    EXPECT_EQ(r.queue.passesOf(190), std::vector<int>{r.passes});
    EXPECT_EQ(r.queue.ofType(191).size(), 1u);
    // A second episode: the warning is not logged again.
    for (int i = 0; i < 40; ++i)
        r.fix(kLat, kLon, 90);
    EXPECT_EQ(r.queue.ofType(191).size(), 2u);
    EXPECT_EQ(r.count("<WARNING> Vehicle Overspeed Detected"), 1);
}

TEST(ReportingOverspeed, OverTimeLimitsAndTheSwitch) {
    struct Row {
        std::int32_t overTime;
        int alerts, warnings;
    } rows[] = {{64800, 0, 1}, {0, 1, 0}, {1, 1, 1}, {2, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.overTime);
        PassRig r;
        r.settings.useOverspeed = true;
        r.settings.overTime = row.overTime;
        for (int i = 0; i < 100; ++i)
            r.fix(kLat, kLon, 80);
        EXPECT_EQ(r.queue.ofType(191).size(), std::size_t(row.alerts));
        EXPECT_EQ(r.count("<WARNING> Vehicle Overspeed Detected"), row.warnings);
        EXPECT_EQ(r.pass.state.trip.overspeedSeconds, 100);
    }
    // Switched off: the alert is dropped without a report and the warning count is reset.
    PassRig r;
    r.settings.useOverspeed = true;
    r.settings.overTime = 3;
    for (int i = 0; i < 10; ++i)
        r.fix(kLat, kLon, 80);
    ASSERT_TRUE(r.pass.state.overspeedActive);
    r.settings.useOverspeed = false;
    r.fix(kLat, kLon, 80);
    EXPECT_FALSE(r.pass.state.overspeedActive);
    EXPECT_EQ(r.pass.state.overspeedWarnCount, 0);
    EXPECT_EQ(r.pass.state.trip.overspeedSeconds, 10);
    r.settings.useOverspeed = true;
    r.fix(kLat, kLon, 80);
    EXPECT_EQ(r.count("<WARNING> Vehicle Overspeed Detected"), 2);
}

TEST(ReportingOverspeed, AnInvalidFixPausesTheCount) {
    PassRig r;
    r.settings.useOverspeed = true;
    r.settings.overTime = 10;
    for (int i = 0; i < 6; ++i)
        r.fix(kLat, kLon, 80);
    for (int i = 0; i < 20; ++i)
        r.fix(kLat, kLon, 0, 0, false);
    EXPECT_EQ(r.pass.state.overspeedTimer, 6);
    for (int i = 0; i < 5; ++i)
        r.fix(kLat, kLon, 80);
    EXPECT_EQ(r.queue.ofType(191).size(), 1u);
}

// ---- city and highway ---------------------------------------------------------------------------------

TEST(ReportingModes, TheModeKeepsBetweenTheThresholds) {
    PassRig r;
    const struct {
        int knots;
        ReportingState::Mode mode;
    } steps[] = {
        {10, ReportingState::Mode::City},    {38, ReportingState::Mode::Highway},  // 703.8 km/h tenths
        {30, ReportingState::Mode::Highway}, {22, ReportingState::Mode::Highway},  // 555.6 and 407.4 keep it
        {21, ReportingState::Mode::City},    {30, ReportingState::Mode::City},
    };
    for (const auto& s : steps) {
        r.fix(kLat, kLon, s.knots);
        EXPECT_EQ(r.pass.state.reportMode, s.mode) << s.knots;
    }
}

TEST(ReportingModes, CityAndHighwayTimeAndDistanceRules) {
    struct Row {
        const char* name;
        int knots;  // 10 knots city, 50 knots highway
        bool city;
        std::int32_t minTime, maxTime, dist;
        bool useTime, useDistance;
        std::vector<int> reports;  // passes with a position report in the first 80
    } rows[] = {
        // Distance 1000 m at about 25.7 m a pass (50 knots) or 5.1 m (10 knots).
        {"highway distance", 50, false, 10, 3600, 1000, false, true, {40, 79}},
        {"highway distance held by min time", 50, false, 60, 3600, 1000, false, true, {60}},
        {"highway time", 50, false, 10, 30, 1000, true, false, {30, 60}},
        {"city time", 10, true, 10, 25, 1000, true, false, {25, 50, 75}},
        // At 5.1 m a pass the odometer counts 10 m every other pass.
        {"city distance", 10, true, 10, 3600, 100, false, true, {21, 41, 61}},
        {"city both off", 10, true, 1, 1, 100, false, false, {}},
        {"city min time over max time", 10, true, 40, 10, 100, true, false, {40, 80}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PassRig r;
        r.positioning.firstFixCount = 11;
        if (row.city) {
            r.settings.cityMinTime = row.minTime;
            r.settings.cityMaxTime = row.maxTime;
            r.settings.cityDist = row.dist;
            r.settings.useCityTime = row.useTime;
            r.settings.useCityDistance = row.useDistance;
        } else {
            r.settings.highwayMinTime = row.minTime;
            r.settings.highwayMaxTime = row.maxTime;
            r.settings.highwayDist = row.dist;
            r.settings.useHighwayTime = row.useTime;
            r.settings.useHighwayDistance = row.useDistance;
        }
        ScriptedVehicle v(kLat, kLon);
        v.speed = row.knots;
        for (int i = 0; i < 80; ++i)
            r.feed(v);
        EXPECT_EQ(r.queue.passesOf(190), row.reports);
    }
}

// ---- emergency ----------------------------------------------------------------------------------------

TEST(ReportingEmergency, PositionReportsWhileTheEmergencyIsOn) {
    struct Row {
        const char* name;
        bool usePanic, active, validFix;
        std::int32_t bearer;
        bool useTime, useDist;
        std::vector<int> reports;  // in 60 passes
    } rows[] = {
        {"time", true, true, true, 0, true, false, {20, 40, 60}},
        {"off", true, false, true, 0, true, false, {}},
        {"not used", false, true, true, 0, true, false, {}},
        {"no fix, no bearer", true, true, false, 0, true, false, {}},
        {"no fix, a bearer", true, true, false, 2, true, false, {20, 40, 60}},
        // 40 knots: 20.6 m a pass; 300 m after 15 passes, held until the minimum time of 5.
        {"distance", true, true, true, 0, false, true, {16, 31, 46}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PassRig r;
        r.positioning.firstFixCount = 11;
        r.settings.usePanic = row.usePanic;
        r.settings.emgMinTime = 5;
        r.settings.emgMaxTime = 20;
        r.settings.emgDistance = 300;
        r.settings.useTimeEmg = row.useTime;
        r.settings.useDistEmg = row.useDist;
        r.emergency.emgActive = row.active;
        r.bearers.active = row.bearer;
        ScriptedVehicle v(kLat, kLon);
        v.speed = 40;
        v.fix = row.validFix;
        for (int i = 0; i < 60; ++i)
            r.feed(v);
        EXPECT_EQ(r.queue.passesOf(190), row.reports);
    }
}

// ---- heading ------------------------------------------------------------------------------------------

TEST(ReportingHeading, ATurnHeldLongerThanTheHeadingTimeIsReported) {
    PassRig r;
    r.positioning.firstFixCount = 11;
    r.settings.headChange = 30;
    r.settings.headTime = 10;
    // From north at start: 20 degrees is no change, 45 held 11 passes is.
    for (int i = 0; i < 20; ++i)
        r.fix(kLat, kLon, 20, 20);
    EXPECT_TRUE(r.queue.reports.empty());
    const int turn = r.passes;
    for (int i = 0; i < 30; ++i)
        r.fix(kLat, kLon, 20, 45);
    EXPECT_EQ(r.queue.passesOf(190), std::vector<int>{turn + 11});
    EXPECT_EQ(r.pass.state.headingRef, 45);
    // A turn held 10 passes and given up is nothing.
    for (int i = 0; i < 10; ++i)
        r.fix(kLat, kLon, 20, 120);
    r.fix(kLat, kLon, 20, 45);
    EXPECT_EQ(r.queue.ofType(190).size(), 1u);
}

TEST(ReportingHeading, AcrossNorthTheSmallerAngleCounts) {
    PassRig r;
    r.positioning.firstFixCount = 11;
    r.settings.headChange = 30;
    r.settings.headTime = 2;
    for (int i = 0; i < 5; ++i)
        r.fix(kLat, kLon, 20, 350);  // 10 degrees from north: no change
    EXPECT_TRUE(r.queue.reports.empty());
    for (int i = 0; i < 5; ++i)
        r.fix(kLat, kLon, 20, 300);  // 60 degrees: reported, 300 is the reference
    ASSERT_EQ(r.queue.ofType(190).size(), 1u);
    for (int i = 0; i < 5; ++i)
        r.fix(kLat, kLon, 20, 325);  // 25
    for (int i = 0; i < 5; ++i)
        r.fix(kLat, kLon, 20, 10);  // 70 degrees across north
    EXPECT_EQ(r.queue.ofType(190).size(), 2u);
    EXPECT_EQ(r.pass.state.headingRef, 10);
    for (int i = 0; i < 5; ++i)
        r.fix(kLat, kLon, 20, 350);  // 20 degrees back across north
    EXPECT_EQ(r.queue.ofType(190).size(), 2u);
    // Off with headChange 0, and without a valid fix.
    r.settings.headChange = 0;
    for (int i = 0; i < 5; ++i)
        r.fix(kLat, kLon, 20, 180);
    EXPECT_EQ(r.queue.ofType(190).size(), 2u);
}

// ---- one report per pass ------------------------------------------------------------------------------

TEST(ReportingPassTest, TwoRulesInOnePassGiveOneReport) {
    PassRig r;
    r.settings.headChange = 30;
    r.settings.headTime = 10;
    r.settings.useCityTime = true;
    r.settings.cityMinTime = 1;
    r.settings.cityMaxTime = 11;
    // Pass 11: the first-fix report, the city time (report age 11) and the heading (11 passes at 90).
    for (int i = 0; i < 11; ++i)
        r.fix(kLat, kLon, 5, 90);
    const std::vector<QueuedReport> reports = r.queue.ofType(190);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].pass, 11);
    EXPECT_EQ(reports[0].priority, 6);
    EXPECT_EQ(reports[0].eventCode, 0);
    EXPECT_TRUE(reports[0].text.empty());
    EXPECT_TRUE(reports[0].store);
    EXPECT_EQ(r.count("<BUFFER> Position Report"), 1);
    EXPECT_EQ(r.positioning.reportAge, 0);
    EXPECT_EQ(r.pass.state.metresSinceReport, 0);
}

// ---- speed boundaries ---------------------------------------------------------------------------------

// 25 knots x 18.52 is exactly 463.0 in double arithmetic: each rule's comparison decides at a setting of
// 463 and its neighbour.
TEST(ReportingSpeedBoundaries, TwentyFiveKnotsMeetsASettingOf463) {
    ASSERT_EQ(25 * 18.52, 463.0);
    struct Row {
        const char* rule;
        std::int32_t setting;
        bool fires;
    } rows[] = {
        {"go speed >=", 463, true},
        {"go speed >=", 464, false},
        {"over speed >", 463, false},
        {"over speed >", 462, true},
        {"stop speed <", 463, false},
        {"stop speed <", 464, true},
        {"highway threshold >=", 463, true},
        {"highway threshold >=", 464, false},
        {"city threshold <=", 463, true},
        {"city threshold <=", 462, false},
        {"overspeed end + 100 <", 563, false},
        {"overspeed end + 100 <", 564, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.rule << " " << row.setting);
        PassRig r;
        const std::string rule = row.rule;
        bool fired = false;
        if (rule.starts_with("go")) {
            r.settings.goSpeed = row.setting;
            r.settings.startTime = 1;
            r.fix(kLat, kLon, 25);
            fired = r.pass.state.moving;
        } else if (rule.starts_with("over speed")) {
            r.settings.useOverspeed = true;
            r.settings.overSpeed = row.setting;
            r.fix(kLat, kLon, 25);
            fired = r.pass.state.trip.overspeedSeconds == 1;
        } else if (rule.starts_with("stop")) {
            r.settings.goSpeed = 300;
            r.settings.startTime = 1;
            r.settings.stopSpeed = row.setting;
            r.fix(kLat, kLon, 30);
            r.fix(kLat, kLon, 0);  // the stop begins
            r.fix(kLat, kLon, 25);
            fired = r.pass.state.motionTimer == 2;
        } else if (rule.starts_with("highway")) {
            r.settings.cityThreshold = 300;
            r.settings.highwayThreshold = row.setting;
            r.fix(kLat, kLon, 25);
            fired = r.pass.state.reportMode == ReportingState::Mode::Highway;
        } else if (rule.starts_with("city")) {
            r.settings.cityThreshold = row.setting;
            r.settings.highwayThreshold = 600;
            r.fix(kLat, kLon, 40);
            r.fix(kLat, kLon, 25);
            fired = r.pass.state.reportMode == ReportingState::Mode::City;
        } else {
            r.settings.useOverspeed = true;
            r.settings.overSpeed = row.setting;
            r.settings.overTime = 0;
            r.fix(kLat, kLon, 40);
            ASSERT_TRUE(r.pass.state.overspeedActive);
            r.fix(kLat, kLon, 25);
            fired = !r.pass.state.overspeedActive;
        }
        EXPECT_EQ(fired, row.fires);
    }
}

}  // namespace
}  // namespace tarvik::test
