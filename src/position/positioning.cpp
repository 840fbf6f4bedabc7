#include "position/positioning.h"

#include <cmath>
#include <string>

#include "core/guard.h"
#include "core/numbers.h"
#include "position/nmea.h"

namespace tarvik {

namespace {

// A hex digit of a received checksum: "0".."9" and "A".."F"; anything else never matches.
int checksumDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The checksum after the first "*" against the XOR from the second character up to the "*".
bool checksumMatches(std::string_view line, std::size_t star) {
    if (line.size() < star + 3) return false;
    const int high = checksumDigit(line[star + 1]);
    const int low = checksumDigit(line[star + 2]);
    if (high < 0 || low < 0) return false;
    const std::string_view body = star > 0 ? line.substr(1, star - 1) : std::string_view();
    return nmeaChecksum(body) == high * 16 + low;
}

// Characters first..first+count-1 (0-based) of a field, as far as it has them.
std::string_view part(std::string_view field, std::size_t first, std::size_t count) {
    if (first >= field.size()) return {};
    return field.substr(first, count);
}

// ddmm.mmmm (or dddmm.mmmm) to degrees.
double degreesMinutes(double v) {
    const double degrees = std::floor(v / 100.0);
    const double minutes = v - degrees * 100.0;
    return degrees + minutes / 60.0;
}

// A calendar date and time whose parts may be out of range: they roll over as in calendar arithmetic
// (month 13 is January of the next year, day 0 the last day of the month before).
DateTime rolledDate(int year, int month, int day, int hour, int minute, int second) {
    const int m0 = month - 1;
    const int yearShift = m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    const int monthInYear = m0 - yearShift * 12 + 1;
    return DateTime::fromParts(year + yearShift, monthInYear, 1)
        .addDays(day - 1)
        .addSeconds(std::int64_t(hour) * 3600 + std::int64_t(minute) * 60 + second);
}

// A position the fix may take: finite, within the globe's ranges, and not the receiver's empty (0, 0).
bool plausiblePosition(double latitude, double longitude) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) return false;
    if (std::fabs(latitude) > 90.0 || std::fabs(longitude) > 180.0) return false;
    return !(latitude == 0.0 && longitude == 0.0);
}

}  // namespace

std::int16_t courseSector(double course) {
    if (course >= 22.5 && course < 67.5) return 1;
    if (course >= 67.5 && course < 112.5) return 2;
    if (course >= 112.5 && course < 157.5) return 3;
    if (course >= 157.5 && course < 202.5) return 4;
    if (course >= 202.5 && course < 247.5) return 5;
    if (course >= 247.5 && course < 292.5) return 6;
    if (course >= 292.5 && course < 337.5) return 7;
    return 0;
}

// The fields of a sentence, taken one by one up to each comma; the text after the last comma (with the
// checksum) is never a field.
class Positioning::Fields {
public:
    explicit Fields(std::string_view line) : rest_(line) {}
    bool next(std::string_view& field) {
        const std::size_t comma = rest_.find(',');
        if (comma == std::string_view::npos) return false;
        field = std::string_view(rest_.data(), comma);
        rest_ = std::string_view(rest_.data() + comma + 1, rest_.size() - comma - 1);
        return true;
    }

private:
    std::string_view rest_;
};

void Positioning::parseGPS(std::string_view sentence) {
    guarded(log_, "parseGPS", [&] { parseSentence(sentence); });
}

// A field whose conversion fails is logged and counts as 0; parsing goes on.
std::int16_t Positioning::rounded(double value) {
    std::int16_t result = 0;
    guarded(log_, "parseGPS", [&] { result = toInt16(value); });
    return result;
}

// A number too large for a double (latitude "1e400") is logged like any other overflow and counts as 0.
double Positioning::finite(double value) {
    double result = 0;
    guarded(log_, "parseGPS", [&] {
        if (!std::isfinite(value)) throw Overflow();
        result = value;
    });
    return result;
}

DateTime Positioning::utcNow() {
    return time_.timeToUTC(time_.clock().localNow());
}

void Positioning::parseSentence(std::string_view line) {
    const std::size_t star = line.find('*');
    if (star == std::string_view::npos) return;

    if (!checksumMatches(line, star)) {
        if (line.find("$GPRMC") != std::string_view::npos) {
            currentFix.fixTime = utcNow();
            currentFix.speed = 0;
            currentFix.rmcActive = false;
            currentFix.valid = false;
            currentFix.changed = true;
        }
        log_.addText1("<GPS> Checksum Error");
        return;
    }

    Fields fields(line);
    std::string_view id;
    if (!fields.next(id)) {
        log_.addText1("<GPS> Parse Error");
        return;
    }
    if (id == "$GPRMC") {
        parseRMC(fields);
    } else if (id == "$GPGGA") {
        parseGGA(fields);
    }
}

void Positioning::parseRMC(Fields& fields) {
    std::string_view f;
    auto need = [&] {
        if (fields.next(f)) return true;
        log_.addText1("<GPS> Parse Error");
        return false;
    };

    if (!need()) return;  // 1: UTC time hhmmss(.ss); the fraction is dropped
    const int hour = rounded(nmeaNumber(part(f, 0, 2)));
    const int minute = rounded(nmeaNumber(part(f, 2, 2)));
    const int second = rounded(nmeaNumber(part(f, 4, 2)));

    if (!need()) return;  // 2: status
    const bool active = f == "A";

    if (!need()) return;  // 3, 4: latitude and hemisphere
    double latitude = degreesMinutes(finite(nmeaNumber(f)));
    if (!need()) return;
    if (f == "S") latitude = -latitude;

    if (!need()) return;  // 5, 6: longitude and hemisphere
    double longitude = degreesMinutes(finite(nmeaNumber(f)));
    if (!need()) return;
    if (f == "W") longitude = -longitude;

    if (!need()) return;  // 7: speed in knots
    const std::int16_t speed = rounded(nmeaNumber(f));

    if (!need()) return;  // 8: course in degrees
    const double course = nmeaNumber(f);
    const std::int16_t sector = courseSector(course);
    const std::int16_t heading = rounded(course);

    if (!need()) return;  // 9: date ddmmyy, which a comma must follow
    const int day = rounded(nmeaNumber(part(f, 0, 2)));
    const int month = rounded(nmeaNumber(part(f, 2, 2)));
    const int year = 2000 + rounded(nmeaNumber(part(f, 4, 2)));

    GpsFix& fix = currentFix;
    if (rmcAge >= 30) fix.changed = true;
    rmcAge = 0;
    if (fix.rmcActive != active) fix.changed = true;
    fix.rmcActive = active;

    if (!active) {
        fix.fixTime = utcNow();
        fix.valid = false;
        return;
    }

    fix.fixTime = rolledDate(year, month, day, hour, minute, second);
    // The satellite count is trusted only while the GGA data are fresh.
    const bool tooFewSatellites = ggaAge < 5 && fix.satellites < settings_.minSats;
    const bool good = !tooFewSatellites && plausiblePosition(latitude, longitude);
    if (good) {
        fix.latitude = latitude;
        fix.longitude = longitude;
        if (fix.speed != speed) fix.changed = true;
        fix.speed = speed;
        // At walking pace the course is noise: it is taken only above 2 knots.
        if (speed > 2) {
            if (fix.heading != heading) fix.changed = true;
            fix.sector = sector;
            fix.heading = heading;
        }
    } else {
        fix.speed = 0;
    }
    fix.valid = good;
}

void Positioning::parseGGA(Fields& fields) {
    std::string_view f;
    auto need = [&] {
        if (fields.next(f)) return true;
        log_.addText1("<GPS> Parse Error");
        return false;
    };

    for (int skipped = 1; skipped <= 6; ++skipped) {  // time, position, fix quality
        if (!need()) return;
    }
    if (!need()) return;  // 7: satellites in use
    const std::int16_t satellites = rounded(nmeaNumber(f));
    if (!need()) return;  // 8: HDOP
    if (!need()) return;  // 9: altitude
    const std::int16_t altitude = rounded(nmeaNumber(f));
    if (!need()) return;  // 10: its unit
    if (!need()) return;  // 11: geoid separation, which a comma must follow
    const std::int16_t height = rounded(double(altitude) + nmeaNumber(f));

    GpsFix& fix = currentFix;
    if (fix.altitude != height) fix.changed = true;
    fix.altitude = height;
    if (fix.satellites != satellites) fix.changed = true;
    fix.satellites = satellites;
    ggaAge = 0;
}

void Positioning::sendGPSCommand(std::string_view body) {
    silently([&] {
        if (!settings_.gpsActive || serComm2_ == nullptr || !serComm2_->CommIsOpen()) return;
        const std::string sentence = nmeaSentence(body);
        serComm2_->CommWrite(Bytes(sentence.begin(), sentence.end()));
    });
}

void Positioning::resetGPS(bool full) {
    // Rockwell receivers: all logging off, then RMC and GGA once a second. SiRF receivers: rate control
    // for GGA, GLL, GSA, GSV, RMC and VTG, leaving only GGA and RMC on at 1 s.
    static constexpr std::string_view kSetup[] = {
        "PRWIILOG,???,V,,,",   "PRWIILOG,RMC,A,T,1,0", "PRWIILOG,GGA,A,T,1,0",
        "PSRF103,00,00,01,01", "PSRF103,01,00,00,01",  "PSRF103,02,00,00,01",
        "PSRF103,03,00,00,01", "PSRF103,04,00,01,01",  "PSRF103,05,00,00,01",
    };
    for (std::string_view body : kSetup)
        sendGPSCommand(body);

    GpsFix& fix = currentFix;
    if (full) {
        fix.sector = 0;
        fix.heading = 0;
        fix.latitude = 0;
        fix.longitude = 0;
        fix.altitude = 0;
        fix.satellites = 0;
        rmcAge = kNever;
        ggaAge = kNever;
    }
    fix.speed = 0;
    fix.rmcActive = false;
    fix.valid = false;
    fix.fixTime = utcNow();
    fix.changed = true;
}

}  // namespace tarvik
