#include "core/timehelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/linuxtimezone.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

DateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
    return DateTime::fromParts(y, mo, d, h, mi, s);
}

TEST(ElapsedSeconds, MeasuresAcrossMidnight) {
    test::FakeClock clock;
    test::FixedZone zone(test::centralEurope());
    test::RecordingLog log;
    TimeHelpers time(clock, zone, log);
    clock.seconds = 0.5f;
    EXPECT_FLOAT_EQ(time.elapsedSeconds(86399.5f), 1.0f);
    clock.seconds = 12.25f;
    EXPECT_FLOAT_EQ(time.elapsedSeconds(10.0f), 2.25f);
    EXPECT_FLOAT_EQ(time.elapsedSeconds(12.25f), 0.0f);
}

TEST(WeekdayOccurrence, FindsTheRuleDates) {
    struct Case {
        int year, month, weekday, n;
        DateTime expected;
    } cases[] = {
        {2026, 3, 1, 5, at(2026, 3, 29, 0, 0)},
        {2026, 2, 1, 5, at(2026, 2, 22, 0, 0)},  // February 2026 has four Sundays
        {2026, 3, 1, 2, at(2026, 3, 8, 0, 0)},
        {2026, 3, 1, 0, at(2026, 3, 1, 0, 0)},   // n = 0 counts as 1
        {2026, 3, 1, 9, at(2026, 3, 29, 0, 0)},  // n = 9 counts as 5
        {2026, 10, 1, 5, at(2026, 10, 25, 0, 0)},
        {2024, 2, 5, 5, at(2024, 2, 29, 0, 0)},  // a leap-day Thursday
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeHelpers::WeekdayOccurrence(c.year, c.month, c.weekday, c.n), c.expected)
            << c.year << "-" << c.month << " weekday " << c.weekday << " n " << c.n;
}

struct CentralEurope : ::testing::Test {
    test::FakeClock clock;
    test::FixedZone zone{test::centralEurope()};
    test::RecordingLog log;
    TimeHelpers time{clock, zone, log};
};

TEST_F(CentralEurope, ConvertsByTheRules) {
    struct Case {
        DateTime local;
        bool changeFlag;
        DateTime utc;
    } cases[] = {
        {at(2026, 7, 1, 12, 0), false, at(2026, 7, 1, 10, 0)},
        {at(2026, 1, 15, 12, 0), false, at(2026, 1, 15, 11, 0)},
        {at(2026, 10, 25, 2, 30), false, at(2026, 10, 25, 0, 30)},  // repeated hour, before the change
        {at(2026, 10, 25, 2, 30), true, at(2026, 10, 25, 1, 30)},   // repeated hour, after the change
        {at(2026, 10, 25, 1, 59), true, at(2026, 10, 25, 0, 59)},   // m = 61: still in the window
        {at(2026, 10, 25, 1, 58), true, at(2026, 10, 24, 23, 58)},  // m = 62: daylight time
        {at(2026, 10, 25, 3, 0), false, at(2026, 10, 25, 2, 0)},    // m = 0: standard time
        {at(2026, 3, 29, 1, 59), false, at(2026, 3, 29, 0, 59)},    // just before daylight time
        {at(2026, 3, 29, 3, 0), false, at(2026, 3, 29, 1, 0)},      // daylight time
        {DateTime::timeOfDay(0, 30, 0), false, DateTime::timeOfDay(23, 30, 0)},  // date dropped, bias only
    };
    for (const Case& c : cases) {
        time.tzChangeFlag = c.changeFlag;
        EXPECT_EQ(time.timeToUTC(c.local).format(), c.utc.format()) << c.local.format();
    }
}

TEST_F(CentralEurope, TimeChangeDecidesTheRepeatedHour) {
    clock.now = at(2026, 10, 25, 2, 5);  // the notification after the clocks went back
    time.timeChange();
    EXPECT_TRUE(time.tzChangeFlag);
    clock.now = at(2026, 3, 29, 3, 0);  // start of daylight saving
    time.timeChange();
    EXPECT_FALSE(time.tzChangeFlag);
    clock.now = at(2026, 12, 1, 9, 0);  // the return is already past this year
    time.timeChange();
    EXPECT_TRUE(time.tzChangeFlag);
}

TEST(TimeToUtc, ZoneWithoutDaylightSavingUsesTheBiasAllYear) {
    test::FakeClock clock;
    TimeZoneRecord z;
    z.bias = -540;  // UTC+9
    test::FixedZone zone(z);
    test::RecordingLog log;
    TimeHelpers time(clock, zone, log);
    EXPECT_EQ(time.timeToUTC(at(2026, 7, 1, 9, 0)), at(2026, 7, 1, 0, 0));
    EXPECT_EQ(time.timeToUTC(at(2026, 1, 1, 3, 0)), at(2025, 12, 31, 18, 0));
}

TEST(TimeToUtc, WithoutZoneInformationLogsOnceAndReturnsTheTime) {
    test::FakeClock clock;
    test::FixedZone zone({}, TimeZoneSource::Kind::Unavailable);
    test::RecordingLog log;
    TimeHelpers time(clock, zone, log);
    EXPECT_EQ(time.timeToUTC(at(2026, 7, 1, 9, 0)), at(2026, 7, 1, 9, 0));
    time.timeToUTC(at(2026, 7, 1, 9, 0));
    EXPECT_EQ(log.lines, std::vector<std::string>{"<ERROR> Can't get Timezone"});
}

// The zone record derived from the C library's time-zone database, for zones set through TZ.
class SystemZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        saved_ = old ? old : "";
        hadTz_ = old != nullptr;
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void useZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(SystemZone, NorthernZoneBothSwitchesAndTheRepeatedHour) {
    useZone("Europe/Berlin");
    LinuxTimeZone zone;
    TimeZoneSource::Lookup z = zone.lookup(2026);
    ASSERT_EQ(z.kind, TimeZoneSource::Kind::Record);
    EXPECT_EQ(z.record.bias, -60);
    EXPECT_EQ(z.record.daylightBias, -60);
    EXPECT_EQ(z.record.daylightDate.month, 3);
    EXPECT_EQ(z.record.daylightDate.hour, 2);
    EXPECT_EQ(z.record.standardDate.month, 10);
    EXPECT_EQ(z.record.standardDate.hour, 3);

    test::FakeClock clock;
    test::RecordingLog log;
    TimeHelpers time(clock, zone, log);
    EXPECT_EQ(time.timeToUTC(at(2026, 3, 29, 1, 30)), at(2026, 3, 29, 0, 30));  // before the spring switch
    EXPECT_EQ(time.timeToUTC(at(2026, 3, 29, 3, 30)), at(2026, 3, 29, 1, 30));  // after it
    EXPECT_EQ(time.timeToUTC(at(2026, 10, 25, 2, 30)), at(2026, 10, 25, 0, 30));
    time.tzChangeFlag = true;
    EXPECT_EQ(time.timeToUTC(at(2026, 10, 25, 2, 30)), at(2026, 10, 25, 1, 30));
    EXPECT_EQ(time.timeToUTC(at(2026, 10, 25, 3, 30)), at(2026, 10, 25, 2, 30));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SystemZone, SouthernZoneHasDaylightSavingAcrossTheNewYear) {
    useZone("Australia/Sydney");  // AEST +10, AEDT +11: standard from the first Sunday of April 03:00,
    LinuxTimeZone zone;           // daylight from the first Sunday of October 02:00
    TimeZoneSource::Lookup z = zone.lookup(2026);
    ASSERT_EQ(z.kind, TimeZoneSource::Kind::Record);
    EXPECT_EQ(z.record.bias, -600);
    EXPECT_EQ(z.record.standardDate.month, 4);
    EXPECT_EQ(z.record.daylightDate.month, 10);

    test::FakeClock clock;
    test::RecordingLog log;
    TimeHelpers time(clock, zone, log);
    EXPECT_EQ(time.timeToUTC(at(2026, 1, 15, 12, 0)), at(2026, 1, 15, 1, 0));    // summer, +11
    EXPECT_EQ(time.timeToUTC(at(2026, 7, 15, 12, 0)), at(2026, 7, 15, 2, 0));    // winter, +10
    EXPECT_EQ(time.timeToUTC(at(2026, 10, 4, 1, 30)), at(2026, 10, 3, 15, 30));  // before the October switch
    EXPECT_EQ(time.timeToUTC(at(2026, 10, 4, 3, 30)), at(2026, 10, 3, 16, 30));  // after it
    EXPECT_EQ(time.timeToUTC(at(2026, 4, 5, 2, 30)), at(2026, 4, 4, 15, 30));    // repeated hour, first pass
    time.tzChangeFlag = true;
    EXPECT_EQ(time.timeToUTC(at(2026, 4, 5, 2, 30)), at(2026, 4, 4, 16, 30));  // repeated hour, second pass
}

TEST_F(SystemZone, ZoneWithoutDaylightSaving) {
    useZone("Asia/Tokyo");
    LinuxTimeZone zone;
    TimeZoneSource::Lookup z = zone.lookup(2026);
    ASSERT_EQ(z.kind, TimeZoneSource::Kind::Record);
    EXPECT_EQ(z.record.standardDate.month, 0);
    test::FakeClock clock;
    test::RecordingLog log;
    TimeHelpers time(clock, zone, log);
    EXPECT_EQ(time.timeToUTC(at(2026, 7, 1, 9, 0)), at(2026, 7, 1, 0, 0));
}

TEST_F(SystemZone, WinterTimeFlaggedAsDaylightIsToldByTheOffsets) {
    useZone("Europe/Dublin");  // tzdata marks the winter (GMT) as the daylight-saving period
    LinuxTimeZone zone;
    TimeZoneSource::Lookup z = zone.lookup(2026);
    ASSERT_EQ(z.kind, TimeZoneSource::Kind::Record);
    EXPECT_EQ(z.record.bias, 0);
    EXPECT_EQ(z.record.daylightBias, -60);
    EXPECT_EQ(z.record.daylightDate.month, 3);
    test::FakeClock clock;
    test::RecordingLog log;
    TimeHelpers time(clock, zone, log);
    EXPECT_EQ(time.timeToUTC(at(2026, 7, 1, 12, 0)), at(2026, 7, 1, 11, 0));
    EXPECT_EQ(time.timeToUTC(at(2026, 1, 1, 12, 0)), at(2026, 1, 1, 12, 0));
}

// The scan of a year's offset changes as it was: hourly steps, then a binary search to the second. Kept as
// the reference for the cheaper daily scan.
std::vector<ZoneTransition> hourlyTransitions(time_t from, time_t to) {
    auto offsetAt = [](time_t t) {
        tm local{};
        localtime_r(&t, &local);
        return local.tm_gmtoff;
    };
    std::vector<ZoneTransition> found;
    long prev = offsetAt(from);
    for (time_t t = from + 3600; t <= to; t += 3600) {
        long cur = offsetAt(t);
        if (cur != prev) {
            time_t lo = t - 3600, hi = t;
            while (hi - lo > 1) {
                time_t mid = lo + (hi - lo) / 2;
                if (offsetAt(mid) == prev)
                    lo = mid;
                else
                    hi = mid;
            }
            found.push_back({hi, prev, cur});
            prev = cur;
        }
    }
    return found;
}

TEST_F(SystemZone, DailyScanFindsTheSameChangesAsTheHourlyOne) {
    // Whole-hour, half-hour (Lord Howe's daylight time is 30 minutes), odd offsets (St Johns, Kathmandu,
    // Chatham), changes across the new year (southern zones), winter time flagged as daylight (Dublin), zones
    // whose rules changed between the years (Kathmandu from +05:30 in 1986, Istanbul to +03 in 2016), none.
    const char* zones[] = {"Europe/Dublin",    "Australia/Lord_Howe", "America/St_Johns", "Asia/Kathmandu",
                           "Pacific/Chatham",  "UTC",                 "Asia/Tokyo",       "Europe/Istanbul",
                           "America/Santiago", "Africa/Casablanca",   "Europe/Berlin"};
    const int years[] = {1970, 1986, 1996, 2007, 2011, 2016, 2019, 2024, 2026, 2037};
    auto utc = [](int y) {
        return static_cast<time_t>(DateTime::fromParts(y, 1, 1).secs - DateTime::fromParts(1970, 1, 1).secs);
    };
    int changes = 0;
    for (const char* tz : zones) {
        useZone(tz);
        for (int year : years) {
            SCOPED_TRACE(std::string(tz) + " " + std::to_string(year));
            // The range LinuxTimeZone::lookup scans: a day and 14 hours beyond the year on each side.
            const time_t from = utc(year) - 86400 - 14 * 3600, to = utc(year + 1) + 86400 + 14 * 3600;
            const std::vector<ZoneTransition> found = zoneTransitions(from, to);
            EXPECT_EQ(found, hourlyTransitions(from, to));
            changes += static_cast<int>(found.size());
        }
    }
    EXPECT_GT(changes, 100);  // the table holds changes to find, not only quiet years
}

}  // namespace
}  // namespace tarvik
