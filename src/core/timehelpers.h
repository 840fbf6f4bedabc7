#pragma once

#include "core/clock.h"
#include "core/datetime.h"
#include "core/eventlog.h"

namespace tarvik {

// A rule date of a time zone: the occurrence form "the n-th <weekday> of <month> at hh:mm:ss local time".
struct ZoneRuleDate {
    int month = 0;       // 0 in standardDate: the zone has no daylight saving
    int dayOfWeek = 0;   // 0 = Sunday
    int occurrence = 0;  // 1 to 5, 5 = the last in the month
    int hour = 0, minute = 0, second = 0;
};

// A time zone as one record for one year: UTC = local + bias minutes; standardBias and daylightBias are
// added to bias in standard and daylight time.
struct TimeZoneRecord {
    int bias = 0;
    int standardBias = 0;
    int daylightBias = 0;
    ZoneRuleDate standardDate;  // start of standard time
    ZoneRuleDate daylightDate;  // start of daylight time
};

// Where the zone comes from: the platform derives the record for a year from its time-zone database.
class TimeZoneSource {
public:
    enum class Kind {
        Record,   // the zone for that year fits the record
        Library,  // it does not (more than two changes, a moved standard offset): convert with libraryToUtc
        Unavailable,  // no time-zone information at all
    };
    struct Lookup {
        Kind kind = Kind::Unavailable;
        TimeZoneRecord record;
    };
    virtual ~TimeZoneSource() = default;
    virtual Lookup lookup(int year) = 0;
    virtual DateTime libraryToUtc(DateTime local) = 0;
};

// Seconds from a stamp of the stamp clock to `now`, another stamp, across midnight (intervals below 24
// hours).
inline float elapsedBetween(float stamp, float now) {
    if (now < stamp) now = now + 86400.0f;
    return now - stamp;
}

class TimeHelpers {
public:
    TimeHelpers(Clock& clock, TimeZoneSource& zone, EventLog& log) : clock_(clock), zone_(zone), log_(log) {}

    // Seconds passed since a stamp of the stamp clock, across midnight (intervals below 24 hours).
    float elapsedSeconds(float stamp);

    // Converts a local date-time to UTC by the zone's rules, with the repeated hour decided by tzChangeFlag.
    DateTime timeToUTC(DateTime t);

    // Midnight of the n-th weekday (1 = Sunday to 7 = Saturday) of the month; n = 5 is the last.
    static DateTime WeekdayOccurrence(int year, int month, int weekday, int n);

    // Handler of the system's time-change notification.
    void timeChange();

    Clock& clock() { return clock_; }

    bool tzChangeFlag = false;

private:
    static DateTime ruleDate(int year, const ZoneRuleDate& d);
    static long long minutesBetween(DateTime from, DateTime to);

    Clock& clock_;
    TimeZoneSource& zone_;
    EventLog& log_;
    bool timezoneErrorLogged_ = false;
};

}  // namespace tarvik
