#pragma once

// The reporting and emergency settings a unit without a settings file runs with (start-up's built-in
// defaults of [REPORTING], [EMERGENCY] and the keys the Reporting dialog's save writes besides).

#include "core/settings.h"

namespace tarvik::test {

inline Settings defaultReportingSettings(bool unitsKM) {
    Settings s;
    s.unitsKM = unitsKM;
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
    s.useStops = true;
    s.useStarts = true;
    s.overSpeed = 1300;
    s.overTime = 30;
    s.stopTime = 300;
    s.stopSpeed = 100;
    s.startTime = 10;
    s.goSpeed = 300;
    s.bufferTime = 3600;
    s.headTime = 10;
    s.inactivityTime = 60;
    s.emgMaxTime = 30;
    s.emgMinTime = 5;
    s.emgDistance = 100;
    s.emgDelay = 5;
    s.sendPanic = true;
    s.sendInactivity = true;
    s.usePanicKey = true;
    s.panicKey = 7;
    s.usePanic = true;
    s.useTimeEmg = true;
    s.useDistEmg = true;
    s.minSats = 3;
    s.ipCheck = 840;
    s.gsPPPTimeout = 5;
    return s;
}

}  // namespace tarvik::test
