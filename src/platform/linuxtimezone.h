#pragma once

#include <map>

#include "core/timehelpers.h"

namespace tarvik {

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
