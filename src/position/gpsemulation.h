#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/datetime.h"

namespace tarvik {

// One emulated receiver sentence: the test panel's position, speed and heading at a UTC time.
struct EmulatedFix {
    DateTime utc;
    bool valid = true;   // status "A", else "V"
    double lat = 0;      // degrees, south negative
    double lon = 0;      // degrees, west negative
    double speed = 0;    // knots
    double heading = 0;  // degrees
};

// A coordinate as $GPRMC carries it: the whole degrees of its magnitude without leading zeros, followed
// directly by the minutes with two integer and four decimal digits (35.714 gives "3542.8400").
std::string emulatedCoordinate(double degrees);

// The sentence body (between "$" and "*"): "GPRMC,hhmmss,A,ddmm.mmmm,N,dddmm.mmmm,W,speed,heading,ddmmyy,,".
std::string emulatedRmcBody(const EmulatedFix& fix);

// "$" + body + "*" + the checksum as two upper-case hex digits, without a line end: a line as the GPS
// inputs hand it to the parser.
std::string emulatedRmcSentence(const EmulatedFix& fix);

// The distance of one arrow press of the test panel, in degrees: 2^n x 0.0001, with 2^n a 32-bit integer
// doubled n times from 1 (n of 0 or less gives 1 step). n must stay below 31.
double emulationStep(std::int32_t n);

}  // namespace tarvik
