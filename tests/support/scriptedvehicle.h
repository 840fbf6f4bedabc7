#pragma once

// A vehicle driven by a script, one second at a time, that reports itself as a GPS receiver would: a
// $GPRMC and a $GPGGA sentence per second. Qt-free and gtest-free: the reporting tests, the end-to-end
// drive and the benchmark share it.

#include <cmath>
#include <cstdio>
#include <string>

namespace tarvik::test {

class ScriptedVehicle {
public:
    static constexpr double kEarthRadius = 6371000.0;
    static constexpr double kKnot = 1852.0 / 3600.0;  // m/s

    ScriptedVehicle(double latitude, double longitude) : latitude(latitude), longitude(longitude) {}

    double latitude, longitude;  // degrees
    double course = 0;           // degrees clockwise from north
    int speed = 0;               // knots
    bool fix = true;             // status A, else V
    int hour = 12, minute = 0, second = 0;
    int day = 15, month = 1, year = 2026;

    // One second of driving at the current speed and course; the clock moves on with it.
    void step() {
        const double metres = speed * kKnot;
        const double c = course * M_PI / 180.0;
        latitude += metres * std::cos(c) / kEarthRadius * 180.0 / M_PI;
        longitude += metres * std::sin(c) / (kEarthRadius * std::cos(latitude * M_PI / 180.0)) * 180.0 / M_PI;
        if (++second == 60) {
            second = 0;
            if (++minute == 60) {
                minute = 0;
                hour = (hour + 1) % 24;
            }
        }
    }

    // Moves the vehicle `metres` along its course without time passing (a position jump).
    void jump(double metres) {
        const double c = course * M_PI / 180.0;
        latitude += metres * std::cos(c) / kEarthRadius * 180.0 / M_PI;
        longitude += metres * std::sin(c) / (kEarthRadius * std::cos(latitude * M_PI / 180.0)) * 180.0 / M_PI;
    }

    std::string rmc() const {
        char body[160];
        std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,%c,%s,%s,%.1f,%.1f,%02d%02d%02d,,", hour,
                      minute, second, fix ? 'A' : 'V', lat().c_str(), lon().c_str(), double(speed), course,
                      day, month, year % 100);
        return sentence(body);
    }
    std::string gga() const {
        char body[160];
        std::snprintf(body, sizeof body, "GPGGA,%02d%02d%02d.00,%s,%s,1,08,0.9,120.0,M,47.0,M,,", hour,
                      minute, second, lat().c_str(), lon().c_str());
        return sentence(body);
    }

    // "$" + body + "*" + the XOR of the body in two upper-case hex digits.
    static std::string sentence(const std::string& body) {
        unsigned sum = 0;
        for (unsigned char ch : body)
            sum ^= ch;
        char tail[4];
        std::snprintf(tail, sizeof tail, "*%02X", sum);
        return "$" + body + tail;
    }

private:
    // ddmm.mmmmm,N and dddmm.mmmmm,E: five decimals of a minute, about 2 cm.
    static std::string coordinate(double v, int degreeDigits, char positive, char negative) {
        const double a = std::fabs(v);
        const int degrees = static_cast<int>(a);
        const double minutes = (a - degrees) * 60.0;
        char out[40];
        std::snprintf(out, sizeof out, "%0*d%08.5f,%c", degreeDigits, degrees, minutes,
                      v < 0 ? negative : positive);
        return out;
    }
    std::string lat() const { return coordinate(latitude, 2, 'N', 'S'); }
    std::string lon() const { return coordinate(longitude, 3, 'E', 'W'); }
};

}  // namespace tarvik::test
