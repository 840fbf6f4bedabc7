#pragma once

#include <ctime>
#include <map>
#include <vector>

#include "core/timehelpers.h"

namespace tarvik {

// A change of the C library zone's UTC offset.
struct ZoneTransition {
    time_t at;           // first second of the new offset
    long before, after;  // offsets in seconds east of UTC
    bool operator==(const ZoneTransition&) const = default;
};

// The changes of the local zone's UTC offset after `from`, up to and including `to`, in order.
std::vector<ZoneTransition> zoneTransitions(time_t from, time_t to);

// Derives the zone record of a year from the C library's time-zone database (TZ or /etc/localtime).
// Standard and daylight time are told apart by their UTC offsets (the larger one is daylight time), not
// by tm_isdst, which some zones set for their winter time.
class LinuxTimeZone : public TimeZoneSource {
public:
    Lookup lookup(int year) override;
    DateTime libraryToUtc(DateTime local) override;

    // Forgets what was derived, after the zone or the database changed.
    void reload();

private:
    std::map<int, Lookup> cache_;
};

}  // namespace tarvik
