#include "platform/linuxtimezone.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace tarvik {
namespace {

long offsetAt(time_t t) {
    tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

using Transition = ZoneTransition;

// The rule date of a change: the local time in the offset before it, in the occurrence form.
ZoneRuleDate ruleOf(const Transition& tr) {
    DateTime local = DateTime::fromParts(1970, 1, 1).addSeconds(static_cast<std::int64_t>(tr.at) + tr.before);
    DateTime::Parts p = local.parts();
    ZoneRuleDate d;
    d.month = p.month;
    d.dayOfWeek = p.dayOfWeek;
    d.occurrence = (p.day - 1) / 7 + 1;
    d.hour = p.hour;
    d.minute = p.minute;
    d.second = p.second;
    return d;
}

time_t utcOf(int year, int month, int day) {
    return static_cast<time_t>(
        (DateTime::fromParts(year, month, day).secs - DateTime::fromParts(1970, 1, 1).secs));
}

}  // namespace

// Daily steps, each change then found to the second by a binary search: about 370 look-ups of the zone's
// offset for a year instead of one an hour (8,800). A change is looked for again from the second it was
// found at, so two changes within one step (say to daylight time and on to double daylight time) are both
// found; only an offset that changes and changes back within one day would be missed.
std::vector<ZoneTransition> zoneTransitions(time_t from, time_t to) {
    constexpr time_t kStep = 86400;
    std::vector<ZoneTransition> found;
    time_t lo = from;  // offsetAt(lo) == prev
    long prev = offsetAt(from);
    while (lo < to) {
        time_t hi = to - lo > kStep ? lo + kStep : to;
        if (offsetAt(hi) == prev) {
            lo = hi;
            continue;
        }
        while (hi - lo > 1) {  // offset(lo) == prev, offset(hi) != prev
            time_t mid = lo + (hi - lo) / 2;
            if (offsetAt(mid) == prev)
                lo = mid;
            else
                hi = mid;
        }
        const long after = offsetAt(hi);
        found.push_back({hi, prev, after});
        prev = after;
        lo = hi;
    }
    return found;
}

void LinuxTimeZone::reload() {
    tzset();
    cache_.clear();
}

TimeZoneSource::Lookup LinuxTimeZone::lookup(int year) {
    auto it = cache_.find(year);
    if (it != cache_.end()) return it->second;

    Lookup result;
    // From a day before the local year starts to a day after it ends, whatever the zone's offset.
    time_t from = utcOf(year, 1, 1) - 86400 - 14 * 3600;
    time_t to = utcOf(year + 1, 1, 1) + 86400 + 14 * 3600;
    std::vector<Transition> changes = zoneTransitions(from, to);
    // Changes just outside the local year (the search margin) belong to a neighbouring year.
    std::vector<Transition> inYear;
    for (const Transition& tr : changes) {
        DateTime local =
            DateTime::fromParts(1970, 1, 1).addSeconds(static_cast<std::int64_t>(tr.at) + tr.before);
        if (local.parts().year == year) inYear.push_back(tr);
    }

    long startOffset = offsetAt(utcOf(year, 1, 1));
    result.record.bias = static_cast<int>(-startOffset / 60);
    if (inYear.empty()) {
        result.kind = Kind::Record;  // no daylight saving this year: standardDate.month stays 0
    } else if (inYear.size() == 2 && inYear[0].before == inYear[1].after &&
               inYear[0].after == inYear[1].before && inYear[0].before != inYear[0].after) {
        long standard = std::min(inYear[0].before, inYear[0].after);
        long daylight = std::max(inYear[0].before, inYear[0].after);
        const Transition& toDaylight = inYear[0].after == daylight ? inYear[0] : inYear[1];
        const Transition& toStandard = inYear[0].after == standard ? inYear[0] : inYear[1];
        result.kind = Kind::Record;
        result.record.bias = static_cast<int>(-standard / 60);
        result.record.standardBias = 0;
        result.record.daylightBias = static_cast<int>(-(daylight - standard) / 60);
        result.record.daylightDate = ruleOf(toDaylight);
        result.record.standardDate = ruleOf(toStandard);
    } else {
        result.kind = Kind::Library;
    }
    cache_[year] = result;
    return result;
}

DateTime LinuxTimeZone::libraryToUtc(DateTime local) {
    DateTime::Parts p = local.parts();
    tm t{};
    t.tm_year = p.year - 1900;
    t.tm_mon = p.month - 1;
    t.tm_mday = p.day;
    t.tm_hour = p.hour;
    t.tm_min = p.minute;
    t.tm_sec = p.second;
    t.tm_isdst = -1;
    time_t utc = mktime(&t);
    return DateTime::fromParts(1970, 1, 1).addSeconds(static_cast<std::int64_t>(utc));
}

}  // namespace tarvik
