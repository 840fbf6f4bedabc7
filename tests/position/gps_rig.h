#pragma once

// What the GPS tests share: a positioning object on a fake clock, log and serial port, and sentence
// builders with their own checksum arithmetic.

#include <cstdio>
#include <string>
#include <vector>

#include "position/positioning.h"
#include "support/fake_serial_port.h"
#include "support/fakes.h"

namespace tarvik::test {

// "$" + body + "*" + the XOR of the body in two upper-case hex digits (no line end).
inline std::string nmea(const std::string& body) {
    unsigned sum = 0;
    for (unsigned char c : body)
        sum ^= c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

// The set-up sentences as an independent checksum calculation gives them.
inline const std::vector<std::string> kSetupSentences = {
    "$PRWIILOG,???,V,,,*54\r\n",   "$PRWIILOG,RMC,A,T,1,0*75\r\n", "$PRWIILOG,GGA,A,T,1,0*68\r\n",
    "$PSRF103,00,00,01,01*25\r\n", "$PSRF103,01,00,00,01*25\r\n",  "$PSRF103,02,00,00,01*26\r\n",
    "$PSRF103,03,00,00,01*27\r\n", "$PSRF103,04,00,01,01*21\r\n",  "$PSRF103,05,00,00,01*21\r\n",
};

struct GpsRig {
    Settings settings;
    RecordingLog log;
    FakeClock clock;  // 2026-01-15 12:00:00 local, 11:00:00 UTC in central Europe
    FixedZone zone{centralEurope()};
    TimeHelpers time{clock, zone, log};
    FakeSerialPort port;
    Positioning gps{settings, log, time, &port};

    DateTime utcNow() const { return DateTime::fromParts(2026, 1, 15, 11, 0, 0); }
};

}  // namespace tarvik::test
