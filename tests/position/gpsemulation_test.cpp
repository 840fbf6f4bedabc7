// The test panel's emulated $GPRMC sentence: field layout, coordinates, checksum, and what the real parser
// makes of it.
#include <gtest/gtest.h>

#include "position/gpsemulation.h"
#include "position/positioning.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

EmulatedFix at(DateTime utc, double lat, double lon, double speed = 0, double heading = 0,
               bool valid = true) {
    return EmulatedFix{
        .utc = utc, .valid = valid, .lat = lat, .lon = lon, .speed = speed, .heading = heading};
}

// Checksums computed apart from the code (XOR of the body's bytes, by a separate script).
TEST(GpsEmulation, WholeSentences) {
    EXPECT_EQ(emulatedRmcSentence(at(DateTime::fromParts(2026, 12, 17, 18, 30, 5), 35.714, -83.5126, 15, 45)),
              "$GPRMC,183005,A,3542.8400,N,8330.7560,W,15,45.0,171226,,*2A");
    // The first arrow press "UP" with step 0 from (0, 0): three digits of zeros, north and east.
    EXPECT_EQ(emulatedRmcSentence(at(DateTime::fromParts(2026, 1, 14, 23, 55, 0), 0.0001, 0, 0, 0, false)),
              "$GPRMC,235500,V,000.0060,N,000.0000,E,0,0.0,140126,,*23");
}

TEST(GpsEmulation, FieldFormats) {
    struct Case {
        double value;
        const char* coordinate;
    } coords[] = {{35.714, "3542.8400"},      {-83.5126, "8330.7560"}, {0.0001, "000.0060"},
                  {-179.99999, "17959.9994"}, {5.5, "530.0000"},       {90, "9000.0000"}};
    for (const Case& c : coords)
        EXPECT_EQ(emulatedCoordinate(c.value), c.coordinate) << c.value;

    const DateTime t = DateTime::fromParts(2026, 3, 4, 5, 6, 7);
    EXPECT_EQ(emulatedRmcBody(at(t, -1, 1, 2.5, 12.25)),
              "GPRMC,050607,A,100.0000,S,100.0000,E,2.5,12.3,040326,,");
    EXPECT_EQ(emulatedRmcBody(at(t, 1, -1, 120, -5)),
              "GPRMC,050607,A,100.0000,N,100.0000,W,120,-5.0,040326,,");
}

TEST(GpsEmulation, ArrowStep) {
    struct Case {
        int n;
        double step;
    } cases[] = {{-3, 0.0001}, {0, 0.0001}, {1, 0.0002}, {10, 0.1024}, {20, 104.8576}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(emulationStep(c.n), c.step) << c.n;
}

// The sentence goes through the real parser exactly as a receiver's line would.
TEST(GpsEmulation, TheParserTakesTheSentence) {
    test::FakeClock clock;
    test::FixedZone zone{TimeZoneRecord{}};
    test::RecordingLog log;
    TimeHelpers time{clock, zone, log};
    Settings settings;
    settings.minSats = 3;
    Positioning positioning{settings, log, time};
    positioning.resetGPS(true);

    positioning.parseGPS(
        emulatedRmcSentence(at(DateTime::fromParts(2026, 12, 17, 18, 30, 5), 35.714, -83.5126, 15, 45)));
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    const GpsFix& fix = positioning.currentFix;
    EXPECT_TRUE(fix.valid);
    EXPECT_TRUE(fix.rmcActive);
    EXPECT_NEAR(fix.latitude, 35.714, 1e-9);
    EXPECT_NEAR(fix.longitude, -83.5126, 1e-9);
    EXPECT_EQ(fix.speed, 15);
    EXPECT_EQ(fix.heading, 45);
    EXPECT_EQ(fix.fixTime, DateTime::fromParts(2026, 12, 17, 18, 30, 5));
    EXPECT_EQ(positioning.rmcAge, 0);

    // "Valid" unchecked: status V, and the fix is not valid.
    positioning.parseGPS(emulatedRmcSentence(
        at(DateTime::fromParts(2026, 12, 17, 18, 30, 6), 35.714, -83.5126, 15, 45, false)));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(fix.valid);
    EXPECT_FALSE(fix.rmcActive);
}

}  // namespace
}  // namespace tarvik
