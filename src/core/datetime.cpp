#include "core/datetime.h"

#include <cstdio>

namespace tarvik {
namespace {

// Days between 1970-01-01 and 1899-12-30.
constexpr std::int64_t kEpochShift = 25569;

// Proleptic Gregorian calendar conversions (days relative to 1970-01-01).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

DateTime DateTime::fromParts(int year, int month, int day, int hour, int minute, int second) {
    std::int64_t days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kEpochShift;
    return DateTime{days * kDay + std::int64_t(hour) * 3600 + std::int64_t(minute) * 60 + second};
}

std::int64_t DateTime::days() const {
    return floorDiv(secs, kDay);
}

int DateTime::secondOfDay() const {
    return static_cast<int>(secs - days() * kDay);
}

DateTime::Parts DateTime::parts() const {
    Parts p{};
    std::int64_t d = days();
    civilFromDays(d - kEpochShift, p.year, p.month, p.day);
    int sod = secondOfDay();
    p.hour = sod / 3600;
    p.minute = (sod / 60) % 60;
    p.second = sod % 60;
    // 1970-01-01 was a Thursday (4).
    std::int64_t w = (d - kEpochShift + 4) % 7;
    p.dayOfWeek = static_cast<int>(w < 0 ? w + 7 : w);
    return p;
}

std::string DateTime::format(char dateSep, char timeSep) const {
    Parts p = parts();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d %02d%c%02d%c%02d", p.year, dateSep, p.month, dateSep,
                  p.day, p.hour, timeSep, p.minute, timeSep, p.second);
    return buf;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[(month - 1) % 12];
}

}  // namespace tarvik
