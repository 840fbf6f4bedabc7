// The Reporting dialog's plain side: typed numbers read exactly, the settings shown in km and in miles,
// the entries forced into range, converted back and stored, and the unedited round trip.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/settingsstore.h"
#include "position/entrynumber.h"
#include "position/reportingform.h"
#include "support/reportingdefaults.h"

namespace tarvik::test {
namespace {

Settings defaultSettings(bool unitsKM) {
    return defaultReportingSettings(unitsKM);
}

// The dialog's OK after the password: correct, store, then the store-wide clamp; the dialog showed `s`.
Settings okWith(ReportingEntries e, Settings s) {
    // A copy is needed because storeEntries writes into `s` while it also looks at the settings
    // the dialog showed. It is what lets a box left alone be told from an edited one.
    const Settings shown = s;
    // Correction has to run before storing, since it works on the box texts and the conversion
    // reads those texts. The clamp comes last and can tighten a value further: an overTime of
    // 70000 becomes 65535 in the box and 64800 in the settings.
    correctEntries(e, s.unitsKM);
    storeEntries(e, s.unitsKM, shown, s);
    clampSettings(s);
    return s;
}

// The number is scaled first and rounded once, with ties going to the even neighbour: 12.5 gives
// 12, 13.5 gives 14, and 12.25 x 10 = 122.5 gives 122. Spaces are skipped, so " 1 2" is 12.
// Reading stops at the first character that cannot belong to the number, so "1,5" is 1 and text
// without a leading number is 0. Products beyond 64 bits end at the limits of the type.
TEST(EntryNumber, ReadsTheLeadingDecimalNumberExactly) {
    struct Case {
        const char* text;
        // Multiplied in before rounding, so the decimals still count: "0.31" x 1600 is 496,
        // whereas rounding 0.31 first would leave 0.
        std::int64_t factor;
        std::int64_t expected;
    } cases[] = {
        {"12.5", 1, 12},
        {"13.5", 1, 14},
        {"-12.5", 1, -12},
        {"0.5", 1, 0},
        {"1.5", 1, 2},
        {"2.5", 1, 2},
        {"7abc", 1, 7},
        {"abc", 1, 0},
        {"", 1, 0},
        {" 1 2", 1, 12},
        {"1,5", 1, 1},
        {"&H10", 1, 0},
        {"1e3", 1, 1000},
        {"25E-1", 1, 2},
        {".5e1", 1, 5},
        {"1.", 1, 1},
        {"1e", 1, 1},
        {"+3", 1, 3},
        {"0.0005", 1000, 0},
        {"0.0015", 1000, 2},
        {"12.35", 10, 124},
        {"12.25", 10, 122},
        {"0.31", 1600, 496},
        {"1.005", 1000, 1005},
        {"00012.50", 1, 12},
        {"9E99", 1600, std::numeric_limits<std::int64_t>::max()},
        {"-9E99", 16, std::numeric_limits<std::int64_t>::min()},
        {"1E-99", 1000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntryNumber::parse(c.text).timesRounded(c.factor), c.expected)
            << c.text << " x " << c.factor;
    // value() returns the number unscaled and unrounded, so the decimals survive.
    EXPECT_DOUBLE_EQ(EntryNumber::parse("-90").value(), -90.0);
    EXPECT_DOUBLE_EQ(EntryNumber::parse(" 35.714 N").value(), 35.714);
    // The prefix is not read as octal, which would give 15; the ampersand ends the number before
    // it has a digit.
    EXPECT_EQ(EntryNumber::parse("&O17").value(), 0.0);
}

// Speeds are stored in tenths of km/h and distances in metres, with a mile taken as 1600 m. A
// speed is therefore divided by 10 or 16, a distance by 1000 or 1600. The two texts round ties
// differently: 1005 in km gives 100.5, shown as the even "100", but 1.005, shown as "1.01", away
// from zero. A small negative such as -4 rounds to zero and loses its sign.
TEST(ReportingDisplay, SpeedsAndDistancesInKmAndMiles) {
    struct Case {
        // Each row runs the same number through both functions, once as tenths of km/h and once as
        // metres.
        std::int32_t stored;
        bool km;
        const char* speed;
        const char* distance;
    } cases[] = {
        {400, true, "40", "0.40"},
        {1305, true, "130", "1.31"},
        {105, true, "10", "0.11"},
        {115, true, "12", "0.12"},
        {1005, true, "100", "1.01"},
        {1000, true, "100", "1.00"},
        {100, false, "6", "0.06"},
        {300, false, "19", "0.19"},
        {1300, false, "81", "0.81"},
        {1000, false, "62", "0.63"},
        {10000, false, "625", "6.25"},
        {500, false, "31", "0.31"},
        {24, false, "2", "0.02"},
        {8, false, "0", "0.01"},
        {0, true, "0", "0.00"},
        {-1005, true, "-100", "-1.01"},
        {-4, true, "0", "0.00"},
        {std::numeric_limits<std::int32_t>::max(), false, "134217728", "1342177.28"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(speedText(c.stored, c.km), c.speed) << c.stored << (c.km ? " km" : " miles");
        EXPECT_EQ(distanceText(c.stored, c.km), c.distance) << c.stored << (c.km ? " km" : " miles");
    }
}

TEST(ReportingDisplay, DefaultSettingsAsShown) {
    Settings km = defaultSettings(true);
    ReportingEntries e = reportingEntries(km);
    EXPECT_EQ(e.emgDelay, "5");
    EXPECT_EQ(e.emgDistance, "0.10");
    EXPECT_EQ(e.cityThreshold, "40");
    EXPECT_EQ(e.cityDist, "1.00");
    EXPECT_EQ(e.highwayThreshold, "70");
    EXPECT_EQ(e.highwayDist, "10.00");
    EXPECT_EQ(e.overSpeed, "130");
    EXPECT_EQ(e.stopSpeed, "10");
    EXPECT_EQ(e.goSpeed, "30");
    EXPECT_EQ(e.inactivityTime, "60");
    EXPECT_TRUE(e.usePanic);
    EXPECT_FALSE(e.useOverspeed);

    // The unit changes the texts but not the stored figures: an over speed of 1300 is 130 km/h,
    // and 1300 / 16 = 81.25 shows as 81.
    Settings miles = defaultSettings(false);
    e = reportingEntries(miles);
    EXPECT_EQ(e.cityThreshold, "25");
    EXPECT_EQ(e.overSpeed, "81");
    EXPECT_EQ(e.stopSpeed, "6");
    EXPECT_EQ(e.goSpeed, "19");
    EXPECT_EQ(e.cityDist, "0.63");
    EXPECT_EQ(e.emgDistance, "0.06");
    EXPECT_EQ(e.highwayDist, "6.25");

    EXPECT_EQ(reportingLabels(true).cityThreshold, "City Threshold (km/h):");
    EXPECT_EQ(reportingLabels(false).highwayThreshold, "H'way Threshold (mph):");
    EXPECT_EQ(reportingLabels(false).emgDistance, "Report Dist (miles):");
    EXPECT_EQ(reportingLabels(true).goSpeed, "Restart Spd (km/h):");
}

// reportingEntries repairs the settings it is given as well as the entries it returns, so its
// argument must be writable. Valid types are 0 to 2; -1 and 3 are the nearest values outside.
TEST(ReportingDisplay, BufferTypeOutOfRangeBecomesPositionsInMemory) {
    for (std::int32_t bad : {-1, 3, 99}) {
        Settings s = defaultSettings(true);
        s.bufferEvents = bad;
        EXPECT_EQ(reportingEntries(s).bufferEvents, 0);
        EXPECT_EQ(s.bufferEvents, 0);
    }
    Settings s = defaultSettings(true);
    s.bufferEvents = 2;
    EXPECT_EQ(reportingEntries(s).bufferEvents, 2);
}

TEST(ReportingOk, UneditedOkKeepsEverySettingInKm) {
    Settings before = defaultSettings(true);
    // Filling the boxes may write to the settings passed in, so a second copy keeps `before` as an
    // independent reference.
    Settings shown = before;
    Settings after = okWith(reportingEntries(shown), shown);
    EXPECT_EQ(after, before);
}

// The boxes show rounded figures (100 tenths of km/h as 6 mph, 500 m as 0.31 miles); a box left as shown
// keeps its stored value exactly, however often the dialog is confirmed, while a box with another text is
// converted from what it holds.
TEST(ReportingOk, UneditedBoxesKeepTheirStoredValuesInBothUnits) {
    // Converting the shown texts back would change values in both units. In miles 500 m shows as
    // 0.31 and would return as 496; in km a stop speed of 105 shows as 10 and would return as 100.
    for (bool km : {false, true}) {
        Settings before = defaultSettings(km);
        before.cityDist = 500;
        before.stopSpeed = 105;
        before.emgDistance = 1305;
        Settings after = okWith(reportingEntries(before), before);
        EXPECT_EQ(after, before) << (km ? "km" : "miles");
        // The second OK starts from the result of the first and is still compared with the
        // original, so a drift that builds up over several confirmations would show here.
        EXPECT_EQ(okWith(reportingEntries(after), after), before) << (km ? "km" : "miles");
    }
    Settings s = defaultSettings(false);
    ReportingEntries e = reportingEntries(s);
    e.stopSpeed = "6.0";  // the same figure, typed again: taken as typed
    e.cityDist = "0.63";  // as shown: kept
    Settings after = okWith(e, s);
    // The comparison is by text, not by number: "6.0" differs from the shown "6", so 6 x 16 = 96
    // replaces the stored 100.
    EXPECT_EQ(after.stopSpeed, 96);
    // Converting "0.63" would have given 1008.
    EXPECT_EQ(after.cityDist, 1000);
}

// Only a box that is out of range is rewritten; one in range keeps its text, as "1.5" does, and
// its rounding waits for the conversion. The upper limit of 65.44 km is 65440 m.
TEST(ReportingOk, EntriesAreForcedIntoRangeAndTheBoxesShowIt) {
    struct Case {
        // A pointer to member names the box, so one loop can type into any of them.
        std::string ReportingEntries::*box;
        const char* typed;
        const char* corrected;
    } cases[] = {
        {&ReportingEntries::overTime, "70000", "65535"},
        {&ReportingEntries::overTime, "", "1"},
        {&ReportingEntries::stopTime, "abc", "1"},
        {&ReportingEntries::startTime, "0.5", "1"},
        {&ReportingEntries::startTime, "1.5", "1.5"},
        {&ReportingEntries::cityMaxTime, "-3", "1"},
        {&ReportingEntries::highwayMaxTime, "9E99", "65535"},
        {&ReportingEntries::cityMinTime, "0", "1"},
        {&ReportingEntries::highwayMinTime, "65536", "65535"},
        {&ReportingEntries::headChange, "120", "90"},
        {&ReportingEntries::headChange, "-1", "0"},
        {&ReportingEntries::headTime, "", ""},
        {&ReportingEntries::bufferTime, "99999", "65535"},
        {&ReportingEntries::inactivityTime, "0", "1"},
        {&ReportingEntries::emgMaxTime, "0.4", "1"},
        {&ReportingEntries::emgMinTime, "70000", "65535"},
        {&ReportingEntries::emgDelay, "-5", "0"},
        {&ReportingEntries::emgDelay, "999", "999"},
        {&ReportingEntries::emgDistance, "99", "65.44"},
        {&ReportingEntries::emgDistance, "-1", "0"},
        {&ReportingEntries::emgDistance, "9E99", "65.44"},
        {&ReportingEntries::emgDistance, "0.05", "0.05"},
        {&ReportingEntries::cityDist, "9E99", "9E99"},  // no entry check; the conversion bounds it
    };
    Settings s = defaultSettings(true);
    for (const Case& c : cases) {
        ReportingEntries e = reportingEntries(s);
        e.*c.box = c.typed;
        // Taken after typing and changed in one box only, so comparing whole entries also proves
        // that the correction leaves the other boxes alone.
        ReportingEntries expected = e;
        expected.*c.box = c.corrected;
        correctEntries(e, true);
        EXPECT_EQ(e, expected) << "typed " << c.typed;
    }
    ReportingEntries e = reportingEntries(s);
    e.emgDistance = "50";
    correctEntries(e, false);
    // The limit stays 65440 m in miles: 65440 / 1600 = 40.9. The corrected text has no padding to
    // two decimals, unlike a displayed distance.
    EXPECT_EQ(e.emgDistance, "40.9");
}

TEST(ReportingOk, CityThresholdAboveHighwayIsCopiedIntoTheHighwayBox) {
    Settings s = defaultSettings(true);
    ReportingEntries e = reportingEntries(s);
    e.cityThreshold = "60";
    e.highwayThreshold = "50";
    // Corrected separately, so that `e` still holds the conflicting thresholds when okWith runs
    // its own correction.
    ReportingEntries corrected = e;
    correctEntries(corrected, true);
    EXPECT_EQ(corrected.highwayThreshold, "60");
    Settings after = okWith(e, s);
    EXPECT_EQ(after.cityThreshold, 600);
    EXPECT_EQ(after.highwayThreshold, 600);
}

// An edited speed is multiplied by 10 for km/h or 16 for mph, a distance by 1000 or 1600, then
// rounded and forced into range. An over speed of 10 km/h becomes 100 and is raised to the minimum
// of 200; a city distance of 65.45 km becomes 65450 and is lowered to 65440. A distance of 0.05 km
// is 50 m and is stored as 100, although the emergency box itself keeps "0.05".
TEST(ReportingOk, ConversionsRoundAndForceTheStoredUnitIntoRange) {
    using Entry = std::string ReportingEntries::*;
    using Setting = std::int32_t Settings::*;
    struct Case {
        Entry box;
        Setting setting;
        bool km;
        const char* typed;
        std::int32_t stored;
    } cases[] = {
        {&ReportingEntries::overSpeed, &Settings::overSpeed, true, "10", 200},
        {&ReportingEntries::overSpeed, &Settings::overSpeed, true, "300", 2560},
        {&ReportingEntries::overSpeed, &Settings::overSpeed, false, "100", 1600},
        {&ReportingEntries::stopSpeed, &Settings::stopSpeed, true, "12.35", 124},
        {&ReportingEntries::stopSpeed, &Settings::stopSpeed, true, "12.25", 122},
        {&ReportingEntries::stopSpeed, &Settings::stopSpeed, false, "7", 112},
        {&ReportingEntries::stopSpeed, &Settings::stopSpeed, false, "6", 100},  // as shown: kept
        {&ReportingEntries::goSpeed, &Settings::goSpeed, false, "20", 320},
        {&ReportingEntries::goSpeed, &Settings::goSpeed, true, "-5", 0},
        {&ReportingEntries::cityDist, &Settings::cityDist, true, "0.05", 100},
        {&ReportingEntries::cityDist, &Settings::cityDist, true, "65.45", 65440},
        {&ReportingEntries::cityDist, &Settings::cityDist, true, "1.005", 1005},
        {&ReportingEntries::cityDist, &Settings::cityDist, false, "0.31", 496},
        {&ReportingEntries::cityDist, &Settings::cityDist, true, "9E99", 65440},  // too large: the maximum
        {&ReportingEntries::highwayDist, &Settings::highwayDist, false, "9E99", 65440},
        {&ReportingEntries::highwayDist, &Settings::highwayDist, true, "-9E99", 100},
        {&ReportingEntries::overSpeed, &Settings::overSpeed, true, "9E99", 2560},
        {&ReportingEntries::emgDistance, &Settings::emgDistance, true, "0.50", 500},
        {&ReportingEntries::emgDistance, &Settings::emgDistance, true, "0.05", 100},
        {&ReportingEntries::emgDistance, &Settings::emgDistance, true, "9E99", 65440},
        {&ReportingEntries::emgDistance, &Settings::emgDistance, false, "1", 1600},
        {&ReportingEntries::emgDistance, &Settings::emgDistance, false, "0.07", 112},
        {&ReportingEntries::overTime, &Settings::overTime, true, "70000", 64800},  // the store-wide clamp
        {&ReportingEntries::inactivityTime, &Settings::inactivityTime, true, "70000", 65535},
        {&ReportingEntries::emgMaxTime, &Settings::emgMaxTime, true, "70000", 65535},
        {&ReportingEntries::emgMinTime, &Settings::emgMinTime, true, "70000", 65535},
        {&ReportingEntries::startTime, &Settings::startTime, true, "", 1},
        {&ReportingEntries::startTime, &Settings::startTime, true, "0.5", 1},
        {&ReportingEntries::startTime, &Settings::startTime, true, "1.5", 2},
        {&ReportingEntries::startTime, &Settings::startTime, true, "2.5", 2},
        {&ReportingEntries::headChange, &Settings::headChange, true, "120", 90},
        {&ReportingEntries::headTime, &Settings::headTime, true, "x", 0},
        {&ReportingEntries::emgDelay, &Settings::emgDelay, true, "-4", 0},
        {&ReportingEntries::emgDelay, &Settings::emgDelay, true, "12.5", 12},
    };
    for (const Case& c : cases) {
        // Fresh defaults in the row's own unit keep the rows independent and make the untouched
        // boxes match what was shown, so only the typed one is converted.
        Settings s = defaultSettings(c.km);
        ReportingEntries e = reportingEntries(s);
        e.*c.box = c.typed;
        EXPECT_EQ(okWith(e, s).*c.setting, c.stored) << "typed " << c.typed << (c.km ? " km" : " miles");
    }
}

// Both texts read as 0, so the city threshold is not above the highway one and nothing is copied
// between the boxes. Zero is not kept as a threshold: the settings end at 40 and 70 km/h.
TEST(ReportingOk, ThresholdOfZeroTakesTheClampsDefaults) {
    Settings s = defaultSettings(true);
    ReportingEntries e = reportingEntries(s);
    e.cityThreshold = "0";
    e.highwayThreshold = "abc";
    Settings after = okWith(e, s);
    EXPECT_EQ(after.cityThreshold, 400);
    EXPECT_EQ(after.highwayThreshold, 700);
}

TEST(ReportingOk, ChecksBuffersTypeAndEmergencyKeys) {
    Settings s = defaultSettings(true);
    ReportingEntries e = reportingEntries(s);
    // The overspeed and panic switches are set against their defaults, so a switch that was not
    // stored would be noticed.
    e.useOverspeed = true;
    e.usePanic = false;
    e.sendInactivity = false;
    e.useWaypoints = true;
    e.bufferEvents = 2;
    e.emgDistance = "0.50";
    Settings after = okWith(e, s);
    EXPECT_TRUE(after.useOverspeed);
    EXPECT_FALSE(after.usePanic);
    EXPECT_TRUE(after.useWaypoints);
    EXPECT_EQ(after.bufferEvents, 2);
    // The keys are built from the settings after OK, so the distance appears in metres: the typed
    // 0.50 km is written as 500.
    std::vector<SettingValue> keys = emergencyKeys(after);
    std::vector<std::string> written;
    for (const SettingValue& k : keys)
        written.push_back(k.section + "/" + k.key + "=" + k.value);
    // Comparing vectors fixes the order and the number of keys as well as their values, and
    // switches must be written as True or False.
    EXPECT_EQ(written, (std::vector<std::string>{"EMERGENCY/InactivityTime=60", "EMERGENCY/MaxTime=30",
                                                 "EMERGENCY/MinTime=5", "EMERGENCY/Distance=500",
                                                 "EMERGENCY/Delay=5", "EMERGENCY/SendPanic=True",
                                                 "EMERGENCY/SendInactivity=False", "EMERGENCY/UsePanic=False",
                                                 "EMERGENCY/UseTimeEmg=True", "EMERGENCY/UseDistEmg=True"}));
}

}  // namespace
}  // namespace tarvik::test
