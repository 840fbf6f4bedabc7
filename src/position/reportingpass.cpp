#include "position/reportingpass.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/guard.h"
#include "core/numbers.h"

namespace tarvik {

namespace {

// Knots to tenths of km/h, the unit of the speed settings. The product is compared in double precision,
// so a speed of 25 knots (463.0) meets a setting of 463 exactly.
double tenthsKmh(std::int32_t knots) {
    return knots * 18.52;
}

// A 32-bit counter's next value; a count that would leave the range fails the step as an overflow.
void increment(std::int32_t& v, std::int32_t by = 1) {
    const std::int64_t sum = std::int64_t(v) + by;
    if (sum > std::numeric_limits<std::int32_t>::max() || sum < std::numeric_limits<std::int32_t>::min())
        throw Overflow();
    v = static_cast<std::int32_t>(sum);
}

constexpr std::int32_t kAgeNever = 255;
constexpr std::int32_t kMaxReportAge = 65535;
constexpr std::int32_t kNoFixReport = 300;   // passes without a fix before a moving vehicle reports
constexpr std::int32_t kStalePasses = 5;     // passes without $GPRMC before the fix is stale
constexpr std::int32_t kReceiverReset = 30;  // passes without $GPRMC before the receiver is set up again
constexpr std::int32_t kOdometerStep = 10;   // metres from the reference point before distance counts
constexpr double kMaxPlausibleSpeed = 80;    // m/s: a faster jump counts as no distance
constexpr std::int32_t kOverTimeOff = 64800;

const Bytes kStartBytes{32, 0, 1, 1};
const Bytes kStopBytes{16, 0, 1, 0};

}  // namespace

void ReportingPass::queue(std::int32_t type, std::int32_t eventCode, const Bytes& text, std::int32_t priority,
                          const GpsFix& fix, const std::string& displayText) {
    p_.queue.formBlock(type, eventCode, text, 0, priority, fix, true, displayText);
}

void ReportingPass::UpdateGeneral() {
    ReportingState& s = state;
    GpsFix& fix = p_.fix.currentFix;
    const Settings& set = p_.settings;
    auto step = [&](auto&& f) { guarded(p_.log, "UpdateGeneral", f); };

    // 1. The reporting speed and the fix-OK flag, taken before the fix may go stale below.
    const std::int32_t reportSpeed = fix.valid ? fix.speed : 0;
    const bool fixOk = fix.valid;
    const double speed = tenthsKmh(reportSpeed);

    // 2. Trip counters.
    step([&] { increment(s.trip.totalSeconds); });
    step([&] {
        if (reportSpeed > s.trip.maxSpeed) s.trip.maxSpeed = reportSpeed;
    });
    step([&] {
        if (set.useOverspeed && speed > set.overSpeed) increment(s.trip.overspeedSeconds);
    });
    step([&] {
        if (reportSpeed > 2) increment(s.trip.movingSeconds);
    });

    // 3. Fix ages and the stale fix.
    step([&] {
        std::int32_t& rmcAge = p_.fix.rmcAge;
        std::int32_t& ggaAge = p_.fix.ggaAge;
        if (rmcAge < kAgeNever) ++rmcAge;
        if (ggaAge < kAgeNever) ++ggaAge;
        if (rmcAge == kReceiverReset) {
            // Once per silence of the receiver: the ages stop at 255.
            p_.receiver.resetGPS(false);
            if (!set.gpsActive && !set.gpsUDPActive && set.pdtActive && p_.bearers.satelliteReady()) {
                // The satellite terminal is the GPS source and has stopped delivering positions.
                rmcAge = kAgeNever;
                ggaAge = kAgeNever;
                p_.bearers.restartSatellite();
            }
        } else if (rmcAge >= kStalePasses) {
            fix.speed = 0;
            fix.fixTime = p_.time.timeToUTC(p_.time.clock().localNow());
            fix.valid = false;
            fix.rmcActive = false;
        }
    });

    // 4. Report-age clock. 5. The report flag: at most one position report per pass.
    step([&] {
        if (p_.fix.reportAge < kMaxReportAge) ++p_.fix.reportAge;
    });
    bool report = false;

    // 6. No-fix trigger: a moving vehicle without a fix reports once per outage.
    step([&] {
        if (fix.valid) return;
        if (s.noFixSeconds <= kNoFixReport) ++s.noFixSeconds;
        if (s.noFixSeconds == kNoFixReport && s.moving) report = true;
    });

    // 7. Valid-fix steps: first fix, odometer, waypoints.
    if (fix.valid) {
        step([&] {
            s.noFixSeconds = 0;
            std::int16_t& first = p_.fix.firstFixCount;
            if (first == 10) report = true;
            if (first <= 10) ++first;
        });
        // The unfiltered distance of this pass: the waypoint bounds shrink by it even when the odometer
        // rejects it as a jump, so a waypoint reached by the jump is still measured.
        std::int32_t driven = 0;
        step([&] { odometer(driven); });
        if (set.useWaypoints) step([&] { waypoints(driven); });
    }

    // 8. A lost fix restarts the first-fix count: its passes must be consecutive.
    step([&] {
        if (!fix.valid && p_.fix.firstFixCount <= 10) p_.fix.firstFixCount = 0;
    });

    // 9, 10. Motion: the stopped state looks for a start whatever the fix; the moving state looks for a
    // stop only with a fix (without one the stop count pauses).
    if (!s.moving)
        step([&] { stoppedState(reportSpeed); });
    else if (fixOk)
        step([&] { movingState(reportSpeed); });

    // 11. Overspeed.
    step([&] { overspeed(reportSpeed, fixOk, report); });

    // 12. City or highway mode; between the thresholds the mode stays.
    step([&] {
        if (speed >= set.highwayThreshold)
            s.reportMode = ReportingState::Mode::Highway;
        else if (speed <= set.cityThreshold)
            s.reportMode = ReportingState::Mode::City;
    });

    // 13. City and highway rules, held back until the mode's minimum time has passed.
    step([&] {
        const std::int32_t age = p_.fix.reportAge;
        if (s.reportMode == ReportingState::Mode::Highway) {
            if (age < set.highwayMinTime) return;
            if (set.useHighwayTime && age >= set.highwayMaxTime) report = true;
            if (set.useHighwayDistance && s.metresSinceReport >= set.highwayDist) report = true;
        } else {
            if (age < set.cityMinTime) return;
            if (set.useCityTime && age >= set.cityMaxTime) report = true;
            if (set.useCityDistance && s.metresSinceReport >= set.cityDist) report = true;
        }
    });

    // 14. Emergency rules, in addition to the city and highway rules.
    step([&] {
        const std::int32_t age = p_.fix.reportAge;
        if (!set.usePanic || !p_.emergency.emgActive || age < set.emgMinTime) return;
        if (p_.bearers.activeModem() <= 0 && !fix.valid) return;
        if (set.useTimeEmg && age >= set.emgMaxTime) report = true;
        if (set.useDistEmg && s.metresSinceReport >= set.emgDistance) report = true;
    });

    // 15. Heading change, measured as the smaller angle between the heading and the reference.
    step([&] {
        if (set.headChange <= 0 || !fix.valid) return;
        std::int32_t diff = (std::int32_t(fix.heading) + 360 - s.headingRef) % 360;
        if (diff > 180) diff = 360 - diff;
        if (diff > set.headChange) {
            increment(s.headingTimer);
            if (s.headingTimer > set.headTime) {
                s.headingRef = fix.heading;
                s.headingTimer = 0;
                report = true;
            }
        } else {
            s.headingTimer = 0;
        }
    });

    // 16. The one position report of the pass.
    step([&] {
        if (!report) return;
        p_.log.addText1("<BUFFER> Position Report");
        queue(190, 0, Bytes{}, 6, fix);
        p_.fix.reportAge = 0;
        s.metresSinceReport = 0;
    });
}

void ReportingPass::odometer(std::int32_t& driven) {
    ReportingState& s = state;
    const GpsFix& fix = p_.fix.currentFix;
    if (s.lastPointLat == 0 && s.lastPointLon == 0) {
        s.lastPointLat = fix.latitude;
        s.lastPointLon = fix.longitude;
        s.lastPointTime = p_.time.clock().stampSeconds();
        return;
    }
    driven = calcDist(s.lastPointLat, s.lastPointLon, fix.latitude, fix.longitude, p_.log);
    if (driven < kOdometerStep) return;  // slow movement adds up until it is 10 m from the reference
    std::int32_t d = driven;
    // Measured without the midnight wrap, so that an outage of a day or more still counts its distance.
    if ((p_.time.clock().stampSeconds() - s.lastPointTime) * kMaxPlausibleSpeed < d) d = 0;
    increment(s.odometerRest, d);
    if (s.odometerRest >= 100) {
        increment(s.trip.distance, s.odometerRest / 100);
        s.odometerRest %= 100;
    }
    s.lastPointLat = fix.latitude;
    s.lastPointLon = fix.longitude;
    s.lastPointTime = p_.time.clock().stampSeconds();
    increment(s.metresSinceReport, d);
}

void ReportingPass::waypoints(std::int32_t driven) {
    const GpsFix& fix = p_.fix.currentFix;
    std::vector<WaypointRecord>& table = p_.waypoints.wayPoints;
    for (std::size_t i = 1; i < table.size(); ++i) {
        WaypointRecord& w = table[i];
        if (w.inside) {
            const std::int32_t dist = calcDist(w.latitude, w.longitude, fix.latitude, fix.longitude, p_.log);
            if (!w.reported && (dist > w.distance || fix.speed == 0)) {
                // Once per visit: when the vehicle inside stops or begins to move away.
                w.reported = true;
                const Bytes text{static_cast<std::uint8_t>(w.id & 0xFF),
                                 static_cast<std::uint8_t>(((w.id / 256) & 0xFF) | 0x80)};
                queue(254, 4, text, 4, fix);
            }
            // The leaving radius is never below the arrival radius: a server waypoint with the outer
            // radius below the inner one would otherwise be left and entered again on every other pass.
            if (dist > std::max(w.outerRadius, w.innerRadius)) w.inside = false;
            w.distance = dist;
        } else {
            // A lower bound of the distance, shrunk by the distance driven; measured only when it falls
            // below the arrival radius.
            if (driven == 65535 || driven > w.distance)
                w.distance = 0;
            else
                w.distance -= driven;
            if (w.distance < w.innerRadius) {
                w.distance = calcDist(w.latitude, w.longitude, fix.latitude, fix.longitude, p_.log);
                if (w.distance <= w.innerRadius) {
                    w.inside = true;
                    w.reported = false;
                }
            }
        }
    }
}

void ReportingPass::stoppedState(std::int32_t reportSpeed) {
    ReportingState& s = state;
    const Settings& set = p_.settings;
    const double speed = tenthsKmh(reportSpeed);

    if (set.sendInactivity) {
        if (s.inactivitySeconds > std::int64_t(set.inactivityTime) * 60) {
            const std::string text =
                set.inactivityTime == 1
                    ? std::string("Vehicle has not moved for 1 minute")
                    : "Vehicle has not moved for " + std::to_string(set.inactivityTime) + " minutes";
            p_.log.addText1("<BUFFER> Inactivity Timeout");
            queue(254, 1, toBytes(text), 4, p_.fix.currentFix, text);
            s.inactivitySeconds = -1;
        }
        if (s.inactivitySeconds >= 0) increment(s.inactivitySeconds);
    }

    if (s.motionTimer == 0) {
        if (speed >= set.goSpeed) {
            s.motionTimer = 1;
            s.startFix = p_.fix.currentFix;
            snapTripStats(s.trip, s.startTrip);
        }
    } else if (speed >= set.goSpeed) {
        increment(s.motionTimer);
    } else {
        s.motionTimer = 0;
        addTripStats(s.trip, s.startTrip);
    }
    // Tested on every stopped pass: a start time of 0 switches to moving at once, whatever the speed.
    if (s.motionTimer >= set.startTime) {
        s.moving = true;
        s.motionTimer = 0;
        if (set.useStarts) {
            p_.log.addText1("<BUFFER> Start Event");
            Bytes text;
            text.reserve(kStartBytes.size() + 21);
            text.assign(kStartBytes.begin(), kStartBytes.end());
            appendTripStats(text, s.startTrip);
            queue(255, 32, text, 5, s.startFix);
        }
    }
}

void ReportingPass::movingState(std::int32_t reportSpeed) {
    ReportingState& s = state;
    const Settings& set = p_.settings;
    if (s.motionTimer == 0) {
        // A stop begins only at a standstill.
        if (reportSpeed == 0) {
            s.motionTimer = 1;
            s.stopFix = p_.fix.currentFix;
            snapTripStats(s.trip, s.stopTrip);
        }
    } else if (tenthsKmh(reportSpeed) < set.stopSpeed) {
        increment(s.motionTimer);
    } else {
        s.motionTimer = 0;
        addTripStats(s.trip, s.stopTrip);
    }
    if (s.motionTimer > set.stopTime) {
        if (set.useStops) {
            p_.log.addText1("<BUFFER> Stop Event");
            Bytes text;
            text.reserve(kStopBytes.size() + 21);
            text.assign(kStopBytes.begin(), kStopBytes.end());
            appendTripStats(text, s.stopTrip);
            queue(255, 32, text, 5, s.stopFix);
        }
        s.moving = false;
        s.inactivitySeconds = 0;
        s.motionTimer = 0;
    }
}

void ReportingPass::overspeed(std::int32_t reportSpeed, bool fixOk, bool& report) {
    ReportingState& s = state;
    const Settings& set = p_.settings;
    const double speed = tenthsKmh(reportSpeed);
    if (!set.useOverspeed) {
        if (s.overspeedWarnCount > 0) s.overspeedWarnCount = 0;
        s.overspeedActive = false;
        return;
    }
    // The warning is logged once after overspeed reporting is switched on; never with an over time of 0.
    if (speed > set.overSpeed) {
        if (s.overspeedWarnCount < set.overTime) ++s.overspeedWarnCount;
        if (s.overspeedWarnCount == 1) {
            if (set.overTime == 1) s.overspeedWarnCount = 2;
            p_.log.addText1("<WARNING> Vehicle Overspeed Detected");
        }
    }
    if (!s.overspeedActive) {
        if (speed > set.overSpeed) {
            if (reportSpeed > s.overspeedFix.speed || s.overspeedTimer == 0) {
                s.overspeedFix = p_.fix.currentFix;
                s.overspeedFix.speed = static_cast<std::int16_t>(reportSpeed);
            }
            increment(s.overspeedTimer);
        } else if (fixOk) {
            s.overspeedTimer = 0;  // an invalid fix pauses the count
        }
        if (set.overTime < kOverTimeOff && s.overspeedTimer > set.overTime) {
            s.overspeedActive = true;
            s.overspeedTimer = 0;
            p_.log.addText1("<BUFFER> Overspeed Alert");
            queue(191, 0, Bytes{1}, 4, s.overspeedFix);
        }
    } else if (fixOk && speed + 100 < set.overSpeed) {
        // 10 km/h below the limit ends the episode, marked by a position report.
        s.overspeedActive = false;
        report = true;
        s.overspeedTimer = 0;
    }
}

}  // namespace tarvik
