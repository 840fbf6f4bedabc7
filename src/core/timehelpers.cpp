/*
 * Measures short intervals across midnight and converts local time to UTC. timeToUTC asks the zone
 * source for the year's record and works out the change dates from its rules. For the hour that
 * occurs twice it relies on tzChangeFlag, which timeChange sets when the system clock is changed.
 */
#include "core/timehelpers.h"

#include <algorithm>

#include "core/guard.h"

namespace tarvik {

float TimeHelpers::elapsedSeconds(float stamp) {
    return elapsedBetween(stamp, clock_.secondsSinceMidnight());
}

DateTime TimeHelpers::WeekdayOccurrence(int year, int month, int weekday, int n) {
    n = std::clamp(n, 1, 5);
    // For the last Sunday of February 2023 (n = 5), the 1st is a Wednesday, so d = 4 + 28 and the
    // date is 5 March; one week back gives 26 February. One step is enough, as d is at most 34.
    DateTime first = DateTime::fromParts(year, month, 1);
    int d = weekday - (first.parts().dayOfWeek + 1);
    if (d < 0) d += 7;
    d += (n - 1) * 7;
    DateTime result = first.addDays(d);
    if (result.parts().month != month) result = result.addDays(-7);
    return result;
}

DateTime TimeHelpers::ruleDate(int year, const ZoneRuleDate& d) {
    return WeekdayOccurrence(year, d.month, d.dayOfWeek + 1, d.occurrence)
        .addSeconds(std::int64_t(d.hour) * 3600 + d.minute * 60 + d.second);
}

long long TimeHelpers::minutesBetween(DateTime from, DateTime to) {
    auto minuteOf = [](DateTime t) {
        long long s = t.secs;
        // Subtracting 59 rounds negative times down as well: -1 second belongs to minute -1, not
        // 0.
        return (s >= 0 ? s : s - 59) / 60;  // truncated to its minute
    };
    return minuteOf(to) - minuteOf(from);
}

DateTime TimeHelpers::timeToUTC(DateTime t) {
    DateTime result = t;
    guarded(log_, "timeToUTC", [&] {
        const bool timeOnly = t.isTimeOnly();
        TimeZoneSource::Lookup zone =
            zone_.lookup(timeOnly ? clock_.localNow().parts().year : t.parts().year);
        if (zone.kind == TimeZoneSource::Kind::Unavailable) {
            // Logged once per object, not at each conversion; the time is returned unconverted.
            if (!timezoneErrorLogged_) {
                timezoneErrorLogged_ = true;
                log_.addText1("<ERROR> Can't get Timezone");
            }
            return;
        }
        if (zone.kind == TimeZoneSource::Kind::Library && !timeOnly) {
            result = zone_.libraryToUtc(t);
            return;
        }
        const TimeZoneRecord& z = zone.record;
        long long bias = z.bias;
        if (!timeOnly && z.standardDate.month != 0) {
            int year = t.parts().year;
            DateTime dstStart = ruleDate(year, z.daylightDate);
            DateTime stdStart = ruleDate(year, z.standardDate);
            long long m = minutesBetween(t, stdStart);
            // With bias -60, daylightBias -60 and a change at 03:00, 02:30 becomes 01:30 UTC if
            // the flag is set, else 00:30.
            if (m >= 1 && m <= 61) {
                bias = z.bias + (tzChangeFlag ? z.standardBias : z.daylightBias);
            } else if (dstStart < stdStart) {
                bool daylight = dstStart <= t && t < stdStart;
                bias = z.bias + (daylight ? z.daylightBias : z.standardBias);
            } else {
                bool standard = stdStart <= t && t < dstStart;
                bias = z.bias + (standard ? z.standardBias : z.daylightBias);
            }
        }
        DateTime r = t.addMinutes(bias);
        // Drops any day carried over midnight, so a time without a date stays one.
        if (timeOnly) r = DateTime{r.secondOfDay()};
        result = r;
    });
    return result;
}

void TimeHelpers::timeChange() {
    guarded(log_, "timeChange", [&] {
        DateTime now = clock_.localNow();
        int year = now.parts().year;
        TimeZoneSource::Lookup zone = zone_.lookup(year);
        if (zone.kind != TimeZoneSource::Kind::Record || zone.record.standardDate.month == 0) return;
        DateTime stdStart = ruleDate(year, zone.record.standardDate);
        // Setting the clock back from 03:00 to 02:00 leaves 60 minutes to the rule time, so the
        // flag turns true and the repeated hour counts as standard time.
        tzChangeFlag = minutesBetween(now, stdStart) <= 61;
    });
}

}  // namespace tarvik
