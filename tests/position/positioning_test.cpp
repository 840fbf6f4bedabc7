// The NMEA parser and the receiver set-up: parseGPS over the cases that decide what the fix becomes,
// resetGPS and the sentences it writes, and the number and checksum helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gps_rig.h"
#include "position/nmea.h"

namespace tarvik::test {
namespace {

// Sentence body only: nmea() turns it into a full line ending in the checksum digits noted on the
// right. Latitude and longitude are degrees and minutes run together, so 4807.038 is 48 degrees
// 7.038 minutes.
constexpr const char* kRmc = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";  // *6A
constexpr const char* kGga = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,100.6,M,-30.2,M,,";    // *67

// Builds a complete RMC line with a fixed time of 12:35:19. The fields are strings so that a case
// can pass malformed or overflowing text. An empty tail makes the sentence end right after the
// date, with no comma behind it.
std::string rmc(const std::string& status, const std::string& lat, const std::string& ns,
                const std::string& lon, const std::string& ew, const std::string& speed,
                const std::string& course, const std::string& date = "230394",
                const std::string& tail = ",003.1,W") {
    return nmea("GPRMC,123519," + status + "," + lat + "," + ns + "," + lon + "," + ew + "," + speed + "," +
                course + "," + date + tail);
}

// Status A with the position of kRmc, so that a case varies speed and course alone.
std::string rmcMoving(const std::string& speed, const std::string& course) {
    return rmc("A", "4807.038", "N", "01131.000", "E", speed, course);
}

// Altitude and separation stand apart because the parser adds them into the stored altitude.
// Either may be empty.
std::string gga(const std::string& sats, const std::string& alt, const std::string& sep) {
    return nmea("GPGGA,123519,4807.038,N,01131.000,E,1," + sats + ",0.9," + alt + ",M," + sep + ",M,,");
}

// A fix that every case starts from: valid, moving east at 5 knots, with fresh ages.
void knownFix(Positioning& p) {
    // The values are chosen to differ from those in kRmc and kGga, so a test can tell a stored
    // field from a kept one. The sector is the exception: course 84.4 also falls in sector 2.
    GpsFix& f = p.currentFix;
    f.latitude = 10.5;
    f.longitude = 20.25;
    f.fixTime = DateTime::fromParts(2026, 1, 14, 10, 0, 0);
    f.valid = true;
    f.sector = 2;
    f.heading = 90;
    f.speed = 5;
    f.altitude = 50;
    f.satellites = 7;
    // Starts active, so a V sentence or a checksum error shows up as a change of status.
    f.rmcActive = true;
    // Starts clear, so a flag found set after parsing was set by the parser.
    f.changed = false;
    // An age of 3 is neither the 0 of a sentence just taken nor old enough to count as stale:
    // satellite data still count at 4 and no longer at 5.
    p.rmcAge = 3;
    p.ggaAge = 3;
}

// Compares exactly, without a tolerance, because an untouched fix keeps the very same numbers. A
// field added to GpsFix must be added here too, or unchanged() will not notice when it is altered.
bool sameFix(const GpsFix& a, const GpsFix& b) {
    return a.latitude == b.latitude && a.longitude == b.longitude && a.fixTime == b.fixTime &&
           a.valid == b.valid && a.sector == b.sector && a.heading == b.heading && a.speed == b.speed &&
           a.altitude == b.altitude && a.satellites == b.satellites && a.rmcActive == b.rmcActive &&
           a.changed == b.changed;
}

// The expected position of kRmc in decimal degrees: 48 + 7.038 / 60 = 48.1173, and 11 + 31 / 60,
// about 11.5167.
const double kLat = 48.0 + 7.038 / 60.0;
const double kLon = 11.0 + 31.0 / 60.0;

// One row of the parser table: the lines fed in, the optional preparation, the exact log expected
// and the check of the outcome.
struct Case {
    std::string name;
    std::vector<std::string> lines;
    // Runs after knownFix() to adjust the rig or its settings; nullptr when the known fix is
    // enough.
    std::function<void(GpsRig&)> given;
    std::vector<std::string> log;
    // Receives the fix as it was after the preparation and just before the first line was parsed,
    // so a check can ask for a field to be kept.
    std::function<void(const GpsFix& before, const GpsRig& r)> then;
};

// Expects the ages set by knownFix(), so it does not suit a case whose preparation alters them.
void unchanged(const GpsFix& before, const GpsRig& r) {
    EXPECT_TRUE(sameFix(before, r.gps.currentFix));
    EXPECT_EQ(r.gps.rmcAge, 3);
    EXPECT_EQ(r.gps.ggaAge, 3);
}

// The tolerance leaves room for rounding when the minutes are divided by 60, and is far below the
// last digit a sentence carries.
void expectStored(const GpsFix& f, double lat, double lon) {
    EXPECT_TRUE(f.valid);
    EXPECT_NEAR(f.latitude, lat, 1e-12);
    EXPECT_NEAR(f.longitude, lon, 1e-12);
}

// The RMC rule for a fix that may not be used: invalid, speed 0, position and course kept.
void notGood(const GpsFix& before, const GpsRig& r) {
    const GpsFix& f = r.gps.currentFix;
    EXPECT_FALSE(f.valid);
    // This flag follows the status letter A and not the verdict on the position, so it stays set
    // although the fix is invalid.
    EXPECT_TRUE(f.rmcActive);
    EXPECT_EQ(f.speed, 0);
    EXPECT_EQ(f.latitude, before.latitude);
    EXPECT_EQ(f.longitude, before.longitude);
    EXPECT_EQ(f.heading, before.heading);
    EXPECT_EQ(f.sector, before.sector);
    // The sentence itself was well formed, so it counts as received even though its position is
    // refused.
    EXPECT_EQ(r.gps.rmcAge, 0);
}

// Overwrites the last two characters, which must be the checksum digits, so it has to be applied
// before anything is appended to the line. The digits can be any text of the case's choosing, not
// just lower case.
std::string lowerChecksum(std::string s, const std::string& digits) {
    s.replace(s.size() - 2, 2, digits);
    return s;
}

// The table is built once, on the first call, and lives until the program ends, so the returned
// reference stays valid.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"a good RMC is taken whole",
         {nmea(kRmc)},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // Speed 022.4 rounds to 22 and course 084.4 to 84. The course lies between 67.5 and
             // 112.5, which is sector 2.
             const GpsFix& f = r.gps.currentFix;
             expectStored(f, kLat, kLon);
             EXPECT_EQ(f.speed, 22);
             EXPECT_EQ(f.heading, 84);
             EXPECT_EQ(f.sector, 2);
             EXPECT_TRUE(f.rmcActive);
             EXPECT_TRUE(f.changed);                                              // the speed changed
             EXPECT_EQ(f.fixTime, DateTime::fromParts(2094, 3, 23, 12, 35, 19));  // 2000 + yy
             EXPECT_EQ(r.gps.rmcAge, 0);
             // An RMC resets its own age and leaves that of the GGA data alone.
             EXPECT_EQ(r.gps.ggaAge, 3);
         }},
        {"south and west are negative",
         {rmc("A", "3356.000", "S", "15112.000", "W", "5", "90")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // The hemisphere letter supplies the sign: 3356.000 S is -(33 + 56 / 60), about
             // -33.9333.
             expectStored(r.gps.currentFix, -(33 + 56.0 / 60), -(151 + 12.0 / 60));
         }},
        {"a line without a star changes nothing",
         {"$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"},
         nullptr,
         {},
         unchanged},
        {"an RMC checksum in lower case is a checksum error that invalidates the fix",
         {lowerChecksum(nmea(kRmc), "6a")},
         nullptr,
         {"<GPS> Checksum Error"},
         [](const GpsFix& before, const GpsRig& r) {
             const GpsFix& f = r.gps.currentFix;
             EXPECT_FALSE(f.valid);
             EXPECT_FALSE(f.rmcActive);
             EXPECT_EQ(f.speed, 0);
             EXPECT_TRUE(f.changed);
             // The time comes from the rig's clock, since nothing in a line with a wrong checksum
             // is used.
             EXPECT_EQ(f.fixTime, r.utcNow());
             EXPECT_EQ(f.latitude, before.latitude);
             EXPECT_EQ(f.heading, before.heading);
             EXPECT_EQ(r.gps.rmcAge, 3);  // not touched
         }},
        {"a GGA with a bad checksum only logs",
         {lowerChecksum(nmea(kGga), "68")},
         nullptr,
         {"<GPS> Checksum Error"},
         unchanged},
        {"a checksum of two decimal digits is accepted",
         {nmea(kGga)},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) { EXPECT_EQ(r.gps.ggaAge, 0); }},
        {"a star with fewer than two characters after it is a mismatch",
         {"$GPGGA,1*6", "$GPGGA,1*"},
         nullptr,
         {"<GPS> Checksum Error", "<GPS> Checksum Error"},
         unchanged},
        {"digits outside 0-9 and A-F never match (mended)",
         // Read as code - 48, less 7 above 9, "=A" and "4a" would both come to 0x6A.
         {lowerChecksum(nmea(kRmc), "=A"), lowerChecksum(nmea(kRmc), "4a")},
         nullptr,
         {"<GPS> Checksum Error", "<GPS> Checksum Error"},
         [](const GpsFix&, const GpsRig& r) { EXPECT_FALSE(r.gps.currentFix.valid); }},
        {"RMC status V: invalid, time from the clock, speed and position kept",
         {rmc("V", "4807.038", "N", "01131.000", "E", "022.4", "084.4")},
         nullptr,
         {},
         [](const GpsFix& before, const GpsRig& r) {
             const GpsFix& f = r.gps.currentFix;
             EXPECT_FALSE(f.valid);
             EXPECT_FALSE(f.rmcActive);
             EXPECT_TRUE(f.changed);  // the status changed
             EXPECT_EQ(f.fixTime, r.utcNow());
             // Unlike a refused status A or a checksum error, status V leaves the speed at its old
             // value, here 5 and not the 22 of the sentence.
             EXPECT_EQ(f.speed, before.speed);
             EXPECT_EQ(f.latitude, before.latitude);
             EXPECT_EQ(f.longitude, before.longitude);
             EXPECT_EQ(r.gps.rmcAge, 0);
         }},
        {"status A at (0, 0) is not a good fix",
         {rmc("A", "0000.000", "N", "00000.000", "E", "12", "90")},
         nullptr,
         {},
         notGood},
        {"latitude beyond 90 is not a good fix (mended)",
         {rmc("A", "9000.060", "N", "01131.000", "E", "12", "90")},
         nullptr,
         {},
         notGood},
        {"longitude beyond 180 is not a good fix (mended)",
         {rmc("A", "4807.038", "N", "18000.060", "W", "12", "90")},
         nullptr,
         {},
         notGood},
        {"exactly 90 and 180 are good",
         {rmc("A", "9000.000", "S", "18000.000", "W", "12", "90")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) { expectStored(r.gps.currentFix, -90.0, -180.0); }},
        {"too few satellites with fresh GGA data make the fix bad",
         {nmea(kRmc)},
         [](GpsRig& r) {
             // Seven satellites are one short of the minimum. An age of 4 is the last at which the
             // count still weighs against the fix; the next case uses 5, where the same count is
             // ignored.
             r.settings.minSats = 8;
             r.gps.currentFix.satellites = 7;
             r.gps.ggaAge = 4;
         },
         {},
         notGood},
        {"too few satellites with stale GGA data do not count",
         {nmea(kRmc)},
         [](GpsRig& r) {
             r.settings.minSats = 8;
             r.gps.currentFix.satellites = 7;
             r.gps.ggaAge = 5;
         },
         {},
         [](const GpsFix&, const GpsRig& r) { expectStored(r.gps.currentFix, kLat, kLon); }},
        {"at 2 knots the course is not taken",
         {rmcMoving("2.4", "200.0")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // 2.4 rounds to 2, which is too slow for a course to be taken, so heading and sector
             // keep 90 and 2 instead of becoming 200 and 4.
             EXPECT_EQ(r.gps.currentFix.speed, 2);
             EXPECT_EQ(r.gps.currentFix.heading, 90);
             EXPECT_EQ(r.gps.currentFix.sector, 2);
         }},
        {"at 3 knots it is",
         {rmcMoving("2.6", "200.0")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // 2.6 rounds to 3 and the course is taken. 200 lies between 157.5 and 202.5, so the
             // sector is 4.
             EXPECT_EQ(r.gps.currentFix.speed, 3);
             EXPECT_EQ(r.gps.currentFix.heading, 200);
             EXPECT_EQ(r.gps.currentFix.sector, 4);
         }},
        {"speed rounds half to even",
         {rmcMoving("2.5", "200.0")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // 2.5 lies halfway between 2 and 3 and goes to the even 2, so the course is still not
             // taken. Rounding half up would give 3 and fail both checks.
             EXPECT_EQ(r.gps.currentFix.speed, 2);
             EXPECT_EQ(r.gps.currentFix.heading, 90);
         }},
        {"course 359.6 gives heading 360 in sector 0",
         {rmcMoving("10", "359.6")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // The heading is rounded but not wrapped, so code that reads it must expect 360 as
             // well as 0. The sector does wrap, because courses from 337.5 upwards belong to
             // north.
             EXPECT_EQ(r.gps.currentFix.heading, 360);
             EXPECT_EQ(r.gps.currentFix.sector, 0);
         }},
        {"an RMC that ends right after the date stores nothing",
         {rmc("A", "4807.038", "N", "01131.000", "E", "22", "84", "230394", "")},
         nullptr,
         {"<GPS> Parse Error"},
         unchanged},
        {"a GGA that ends right after the separation stores nothing",
         {nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,100.6,M,-30.2")},
         nullptr,
         {"<GPS> Parse Error"},
         unchanged},
        {"other talkers and sentences are ignored without a word",
         {nmea("GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
          nmea("GPGSV,3,1,11,01,78,221,47,03,09,042,00,04,05,242,00,06,04,149,00"),
          nmea("gprmc,1,A,2,N,3,E,4,5,6,")},
         nullptr,
         {},
         unchanged},
        {"a good checksum but no comma at all is a parse error",
         {nmea("GPRMC")},
         nullptr,
         {"<GPS> Parse Error"},
         unchanged},
        {"GGA: altitude 100.6 with separation -30.2 gives 71",
         {nmea(kGga)},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // The two parts are rounded before they are added: 100.6 becomes 101 and -30.2
             // becomes -30, which makes 71. Adding first would give 70.4 and so 70.
             EXPECT_EQ(r.gps.currentFix.altitude, 71);
             EXPECT_EQ(r.gps.currentFix.satellites, 8);
             EXPECT_TRUE(r.gps.currentFix.changed);
             EXPECT_EQ(r.gps.ggaAge, 0);
             EXPECT_EQ(r.gps.rmcAge, 3);
             EXPECT_EQ(r.gps.currentFix.latitude, 10.5);  // GGA carries no position into the fix
         }},
        {"GGA data are stored whatever the fix quality",
         {gga("00", "", "")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // Empty altitude and separation fields count as 0 and replace the known 50, and a
             // count of 00 replaces the known 7.
             EXPECT_EQ(r.gps.currentFix.altitude, 0);
             EXPECT_EQ(r.gps.currentFix.satellites, 0);
             EXPECT_EQ(r.gps.ggaAge, 0);
         }},
        {"an unchanged GGA does not mark the fix changed",
         {gga("07", "50.4", "0")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // 50.4 rounds to 50 and the separation adds 0, so altitude and satellites equal the
             // known fix. The age is reset all the same, since the data did arrive.
             EXPECT_FALSE(r.gps.currentFix.changed);
             EXPECT_EQ(r.gps.ggaAge, 0);
         }},
        {"an RMC after 30 s without one marks the fix changed",
         {rmcMoving("5", "90")},
         [](GpsRig& r) { r.gps.rmcAge = 30; },
         {},
         [](const GpsFix&, const GpsRig& r) {
             // Speed 5 and course 90 match the known fix, so it is the age of 30 that sets the
             // flag; the next case has 29 and leaves it clear. The position differs from the known
             // one in both, which shows that a new position alone does not set the flag.
             EXPECT_TRUE(r.gps.currentFix.changed);
             EXPECT_EQ(r.gps.rmcAge, 0);
         }},
        {"an RMC that repeats the fix leaves it unchanged",
         {rmcMoving("5", "90")},
         [](GpsRig& r) { r.gps.rmcAge = 29; },
         {},
         [](const GpsFix&, const GpsRig& r) { EXPECT_FALSE(r.gps.currentFix.changed); }},
        {"a field beyond 16 bits is logged and counts as 0",
         {rmcMoving("40000", "1e9")},
         nullptr,
         {"<ERROR> parseGPS (Overflow)", "<ERROR> parseGPS (Overflow)"},
         [](const GpsFix&, const GpsRig& r) {
             // 40000 and 1e9 each cause a log line, but they spoil only their own fields: the
             // position is stored and the fix is valid.
             expectStored(r.gps.currentFix, kLat, kLon);
             EXPECT_EQ(r.gps.currentFix.speed, 0);
             EXPECT_EQ(r.gps.currentFix.heading, 90);  // 0 knots: course not taken
         }},
        {"an overflowing latitude is logged and counts as 0",
         {rmc("A", "1e400", "N", "01131.000", "E", "5", "90")},
         nullptr,
         {"<ERROR> parseGPS (Overflow)"},
         [](const GpsFix&, const GpsRig& r) { expectStored(r.gps.currentFix, 0.0, kLon); }},
        {"an overflowing longitude is logged and counts as 0",
         {rmc("A", "4807.038", "N", "-1E+400", "W", "5", "90")},
         nullptr,
         {"<ERROR> parseGPS (Overflow)"},
         [](const GpsFix&, const GpsRig& r) { expectStored(r.gps.currentFix, kLat, 0.0); }},
        {"both overflowing give the empty (0, 0) position, which is not taken",
         {rmc("A", "1e400", "S", "1e999", "E", "5", "90")},
         nullptr,
         {"<ERROR> parseGPS (Overflow)", "<ERROR> parseGPS (Overflow)"},
         notGood},
        {"a date out of range rolls over",
         {rmc("A", "4807.038", "N", "01131.000", "E", "5", "90", "001394")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // day 0 of month 13 of 2094 is the last day of December 2094
             EXPECT_EQ(r.gps.currentFix.fixTime, DateTime::fromParts(2094, 12, 31, 12, 35, 19));
         }},
        {"fractions of a second are dropped",
         {nmea("GPRMC,093159.75,A,4807.038,N,01131.000,E,5,90,010126,,")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // Dropped, not rounded: 59.75 seconds stay 59 and do not carry into 09:32:00.
             EXPECT_EQ(r.gps.currentFix.fixTime, DateTime::fromParts(2026, 1, 1, 9, 31, 59));
         }},
        {"missing time digits read as 0",
         {nmea("GPRMC,0931,A,4807.038,N,01131.000,E,5,90,010126,,")},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) {
             // 0931 supplies hours and minutes, and the absent seconds become 0.
             EXPECT_EQ(r.gps.currentFix.fixTime, DateTime::fromParts(2026, 1, 1, 9, 31, 0));
         }},
        {"noise after the checksum does not matter",
         {nmea(kGga) + "\n"},
         nullptr,
         {},
         [](const GpsFix&, const GpsRig& r) { EXPECT_EQ(r.gps.ggaAge, 0); }},
    };
    return all;
}

TEST(ParseGPS, Cases) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that no fix, log line or setting carries over to the next.
        GpsRig r;
        knownFix(r.gps);
        // An empty std::function tests false, which is why a case may give nullptr here.
        if (c.given) c.given(r);
        // Must be copied after the preparation and before parsing; otherwise the checks would
        // compare against a fix the parser never started from.
        const GpsFix before = r.gps.currentFix;
        for (const std::string& line : c.lines)
            r.gps.parseGPS(line);
        // The whole log is compared, so a case that expects no lines also fails on an unexpected
        // message.
        EXPECT_EQ(r.log.lines, c.log);
        c.then(before, r);
    }
}

TEST(ParseGPS, CourseSectorBoundaries) {
    struct Row {
        double course;
        int sector;
    };
    // Sectors are 45 degrees wide and centred on multiples of 45, with the lower edge included:
    // 22.4 is still 0 and 22.5 is 1. Sector 0 spans north, from 337.5 round to just below 22.5. A
    // slightly negative course, 720 and infinity must also give a valid sector, here 0.
    const Row rows[] = {{-0.1, 0},  {0, 0},     {22.4, 0},  {22.5, 1},
                        {67.4, 1},  {67.5, 2},  {112.5, 3}, {157.5, 4},
                        {202.5, 5}, {247.5, 6}, {292.5, 7}, {337.4, 7},
                        {337.5, 0}, {359.9, 0}, {720, 0},   {std::numeric_limits<double>::infinity(), 0}};
    for (const Row& row : rows)
        EXPECT_EQ(courseSector(row.course), row.sector) << row.course;
}

TEST(NmeaNumber, LeadingNumber) {
    struct Row {
        const char* text;
        double value;
    };
    // The number is the longest numeric start of the text, after any spaces, and 0 if there is
    // none. An exponent counts only when digits follow it, so "2e" is 2 and "1e+" is 1. A comma
    // ends the number, the words inf and nan are no numbers, and "0x1A" stops after its 0. Values
    // too small for a double become 0.
    const Row rows[] = {{"", 0},        {"abc", 0},    {"12.5", 12.5}, {"-30.2", -30.2}, {"+4", 4},
                        {"007", 7},     {"1.5M", 1.5}, {".5", 0.5},    {"3.", 3},        {"1e3", 1000},
                        {"1E+2x", 100}, {"2e", 2},     {"  8", 8},     {"-", 0},         {".", 0},
                        {"1,5", 1},     {"inf", 0},    {"nan", 0},     {"1e-999", 0},    {"0x1A", 0},
                        {"1e+", 1},     {"5E+1", 50},  {"00012e-2", 0.12}, {"0.001e-400", 0}, {"-.25e+1", -2.5}};
    for (const Row& row : rows)
        EXPECT_EQ(nmeaNumber(row.text), row.value) << row.text;
    // Too large a value comes back as infinity with its sign, not as 0. That lets the caller tell
    // an overflow from a real 0; the parseGPS cases with 1e400 show it logged and then counted as
    // 0.
    EXPECT_EQ(nmeaNumber("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(nmeaNumber("-1e999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(nmeaNumber("0001e+400"), std::numeric_limits<double>::infinity());
}

// The checksum of every length around the eight-character steps it is taken in, against the plain XOR.
TEST(NmeaChecksum, EqualsTheXorOfTheCharactersAtEveryLength) {
    // 41 characters, so the lengths cover no full step up to five full steps plus one character.
    // The bytes 0x80 and 0xff are negative where char is signed, and must still be combined as
    // plain bytes.
    const std::string text = "GPRMC,123519,A,4807.038,N,01131.000,E,\x80\xff~";
    // Starts at 0, because the checksum of an empty text must be 0, and includes the full length.
    for (std::size_t n = 0; n <= text.size(); ++n) {
        std::uint8_t x = 0;
        for (std::size_t i = 0; i < n; ++i)
            x ^= static_cast<std::uint8_t>(text[i]);
        EXPECT_EQ(nmeaChecksum(std::string_view(text).substr(0, n)), x) << n;
    }
}

TEST(ResetGPS, WritesTheNineSetUpSentencesWhileTheSerialGpsIsInUse) {
    GpsRig r;
    r.settings.gpsActive = true;
    r.gps.resetGPS(true);
    // Compares content and order: the sentences must go out exactly as listed.
    EXPECT_EQ(r.port.writes, kSetupSentences);
    // The framing adds the dollar sign, the star, two checksum digits and the line end. The
    // checksum covers only the text between the dollar sign and the star.
    EXPECT_EQ(nmeaSentence("PSRF103,00,00,01,01"), "$PSRF103,00,00,01,01*25\r\n");
    EXPECT_EQ(nmeaChecksum("PRWIILOG,???,V,,,"), 0x54);
}

TEST(ResetGPS, WritesNothingWithoutAnOpenPortInUse) {
    GpsRig off;
    off.settings.gpsActive = false;
    off.gps.resetGPS(false);
    EXPECT_TRUE(off.port.writes.empty());
    // Even when nothing is sent, the reset itself still takes place: the fix becomes invalid and
    // is marked changed.
    EXPECT_FALSE(off.gps.currentFix.valid);
    EXPECT_TRUE(off.gps.currentFix.changed);

    GpsRig closed;
    closed.settings.gpsActive = true;
    closed.port.open = false;
    closed.gps.resetGPS(false);
    EXPECT_TRUE(closed.port.writes.empty());

    GpsRig none;
    none.settings.gpsActive = true;
    // Built without any port, unlike the closed one above. The rig only lends its settings, log
    // and clock, and resetGPS must cope with the absent port.
    Positioning noPort(none.settings, none.log, none.time);
    noPort.resetGPS(true);
    // 255 is the age after a full reset, so the call ran to its reset although there was no port
    // to write to.
    EXPECT_EQ(noPort.rmcAge, 255);
}

TEST(ResetGPS, AFailedWriteIsPassedOverAndTheRestAreSent) {
    GpsRig r;
    r.settings.gpsActive = true;
    // The first two writes fail. Nothing is retried, so the port ends up with the list from its
    // third sentence on, and the failures leave no log line.
    r.port.failingWrites = 2;
    r.gps.resetGPS(false);
    EXPECT_EQ(r.port.writes, std::vector<std::string>(kSetupSentences.begin() + 2, kSetupSentences.end()));
    EXPECT_TRUE(r.log.lines.empty());
    EXPECT_TRUE(r.gps.currentFix.changed);
}

TEST(ResetGPS, PartialKeepsPositionAndAgesFullClearsThem) {
    GpsRig r;
    knownFix(r.gps);
    r.gps.resetGPS(false);
    // A reference, not a copy, so the checks after the second reset read the new values.
    const GpsFix& f = r.gps.currentFix;
    EXPECT_EQ(f.latitude, 10.5);
    EXPECT_EQ(f.longitude, 20.25);
    EXPECT_EQ(f.heading, 90);
    EXPECT_EQ(f.sector, 2);
    EXPECT_EQ(f.altitude, 50);
    EXPECT_EQ(f.satellites, 7);
    EXPECT_EQ(r.gps.rmcAge, 3);
    EXPECT_EQ(r.gps.ggaAge, 3);
    // From here on come the fields that even a partial reset clears: speed, status and validity,
    // with the time set from the clock.
    EXPECT_EQ(f.speed, 0);
    EXPECT_FALSE(f.rmcActive);
    EXPECT_FALSE(f.valid);
    EXPECT_TRUE(f.changed);
    EXPECT_EQ(f.fixTime, r.utcNow());

    r.gps.resetGPS(true);
    EXPECT_EQ(f.latitude, 0);
    EXPECT_EQ(f.longitude, 0);
    EXPECT_EQ(f.heading, 0);
    EXPECT_EQ(f.sector, 0);
    EXPECT_EQ(f.altitude, 0);
    EXPECT_EQ(f.satellites, 0);
    // 255 lies above both age limits, 5 for satellite data and 30 for the RMC, so after a full
    // reset the data count as stale until a sentence arrives.
    EXPECT_EQ(r.gps.rmcAge, 255);
    EXPECT_EQ(r.gps.ggaAge, 255);
}

TEST(ParseGPS, FirstSentencesAfterStartUpBringTheAgesToZero) {
    GpsRig r;
    r.gps.resetGPS(true);
    r.gps.parseGPS(nmea(kGga));
    EXPECT_EQ(r.gps.ggaAge, 0);
    EXPECT_EQ(r.gps.rmcAge, 255);
    // A GGA brings altitude and satellites but no position, so the fix stays invalid until the RMC
    // below.
    EXPECT_FALSE(r.gps.currentFix.valid);
    r.gps.parseGPS(nmea(kRmc));
    EXPECT_EQ(r.gps.rmcAge, 0);
    // The GGA is fresh at this point, so its 8 satellites are what the RMC is judged by.
    EXPECT_TRUE(r.gps.currentFix.valid);
    EXPECT_TRUE(r.log.lines.empty());
}

}  // namespace
}  // namespace tarvik::test
