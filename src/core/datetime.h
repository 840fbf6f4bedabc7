#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// A calendar date and time of day with whole seconds, counted from 1899-12-30 00:00:00 (the epoch of the
// day-counting date form the protocol's peers use). A value whose date part is zero (0 to 86399 seconds)
// stands for a time of day alone.
struct DateTime {
    std::int64_t secs = 0;

    static constexpr std::int64_t kDay = 86400;

    static DateTime fromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    static DateTime timeOfDay(int hour, int minute, int second) {
        return DateTime{std::int64_t(hour) * 3600 + minute * 60 + second};
    }

    struct Parts {
        int year, month, day, hour, minute, second;
        int dayOfWeek;  // 0 = Sunday
    };
    Parts parts() const;

    bool isTimeOnly() const { return secs >= 0 && secs < kDay; }
    std::int64_t days() const;  // date part: whole days since the epoch (rounded down)
    int secondOfDay() const;    // 0 to 86399
    DateTime dateOnly() const { return DateTime{days() * kDay}; }

    DateTime addSeconds(std::int64_t s) const { return DateTime{secs + s}; }
    DateTime addMinutes(std::int64_t m) const { return DateTime{secs + m * 60}; }
    DateTime addDays(std::int64_t d) const { return DateTime{secs + d * kDay}; }

    // "yyyy/mm/dd hh:mm:ss" with the given separators.
    std::string format(char dateSep = '/', char timeSep = ':') const;

    auto operator<=>(const DateTime&) const = default;
};

int daysInMonth(int year, int month);

}  // namespace tarvik
