#pragma once

#include <cstdint>
#include <string_view>

#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/timehelpers.h"
#include "core/gpsfix.h"

namespace tarvik {

// The vehicle's position: the one GPS fix, its age counters, the NMEA sentences in both directions.
// parseGPS takes received $GPRMC and $GPGGA sentences into currentFix; resetGPS sets the receiver up and
// invalidates the fix. The reporting rules count the ages up once a second and read the fix.
class Positioning {
public:
    static constexpr std::int32_t kNever = 255;  // an age that has never been reset by a sentence

    // serComm2 is the serial GPS receiver's port; without one nothing is ever sent to a receiver.
    Positioning(Settings& settings, EventLog& log, TimeHelpers& time, SerialPort* serComm2 = nullptr)
        : settings_(settings), log_(log), time_(time), serComm2_(serComm2) {}

    void setGpsPort(SerialPort* serComm2) { serComm2_ = serComm2; }

    // Checks and parses one sentence that begins with "$" and has no line end. Only $GPRMC and $GPGGA
    // change the fix; a line without "*" is ignored; a bad checksum logs "<GPS> Checksum Error" (and an
    // RMC with it invalidates the fix), too few fields "<GPS> Parse Error".
    void parseGPS(std::string_view sentence);

    // Sends "$" + body + "*" + checksum + CR LF to the serial receiver, only while the serial GPS is in
    // use and its port is open; a failed write is passed over.
    void sendGPSCommand(std::string_view body);

    // Sends the nine set-up sentences and invalidates the fix; full also clears position, course,
    // altitude and satellites and sets both ages to "never".
    void resetGPS(bool full);

    GpsFix currentFix;
    std::int32_t rmcAge = 0;  // seconds since the last accepted $GPRMC, 0..255
    std::int32_t ggaAge = 0;  // seconds since the last accepted $GPGGA, 0..255
    std::int16_t firstFixCount = 0;
    std::int32_t reportAge = 0;

private:
    class Fields;

    void parseSentence(std::string_view line);
    void parseRMC(Fields& fields);
    void parseGGA(Fields& fields);
    std::int16_t rounded(double value);
    double finite(double value);
    DateTime utcNow();

    Settings& settings_;
    EventLog& log_;
    TimeHelpers& time_;
    SerialPort* serComm2_;
};

// The compass sector of a course: 0 north (below 22.5 or from 337.5), then clockwise in 45-degree steps.
std::int16_t courseSector(double course);

}  // namespace tarvik
