#pragma once

#include <cstdint>

#include "core/datetime.h"

namespace tarvik {

// The current GPS fix, written by the NMEA parser and read by reporting, the protocol, the status list and
// the map.
struct GpsFix {
    double latitude = 0;   // degrees, south negative
    double longitude = 0;  // degrees, west negative
    DateTime fixTime;      // UTC
    bool valid = false;
    std::int16_t sector = 0;    // compass sector 0 = north, clockwise in 45-degree steps to 7 = north-west
    std::int16_t heading = 0;   // whole degrees 0 to 360 (a course of 359.5 or more gives 360)
    std::int16_t speed = 0;     // whole knots
    std::int32_t altitude = 0;  // metres
    std::int16_t satellites = 0;
    bool rmcActive = false;  // the last $GPRMC sentence had status A
    bool changed = false;    // the GPS rows of the status list are to be redrawn
};

}  // namespace tarvik
