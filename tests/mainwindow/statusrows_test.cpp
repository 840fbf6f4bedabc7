// The status list's row texts: one table per row kind, every state the row tells apart.
#include <gtest/gtest.h>

#include "core/guard.h"
#include "core/timehelpers.h"
#include "ui/mainwindow/statusrows.h"

namespace tarvik {
namespace {

LinkRecord link(std::int32_t state, std::int32_t linkOk = 1) {
    LinkRecord r;
    r.state = state;
    r.linkOk = linkOk;
    return r;
}

TEST(StatusRowsTest, ActiveModemNamesTheBearerOrItsNumber) {
    const std::pair<std::int32_t, const char*> rows[] = {
        {0, "Active Modem: None available"},
        {1, "Active Modem: Sat"},
        {2, "Active Modem: Internet"},
        {3, "Active Modem: RF"},
        {4, "Active Modem: Globalstar"},
        {5, "Active Modem: Iridium"},
        {7, "Active Modem: 7"},
        {-1, "Active Modem: -1"},
    };
    for (const auto& [modem, text] : rows)
        EXPECT_EQ(activeModemText(modem), text) << modem;
}

TEST(StatusRowsTest, SatelliteTerminal) {
    struct Row {
        bool open;
        std::int32_t state, statusCode, serviceStatus, signal, linkOk;
        const char* text;
    };
    const Row rows[] = {
        {false, 23, 1, 1, 3, 1, "Sat: Could not open COM port"},
        {true, 0, 1, 1, 3, 1, "Sat: Waiting for modem"},
        {true, 1, 0, 0, 0, 1, "Sat: Waiting for modem"},
        {true, 12, 0, 0, 0, 1, "Sat: Saving setup"},
        {true, 2, 0, 0, 0, 1, "Sat: Initializing 1 of 10"},
        {true, 5, 0, 0, 0, 1, "Sat: Initializing 4 of 10"},
        {true, 11, 0, 0, 0, 1, "Sat: Initializing 10 of 10"},
        {true, 23, 7, 1, 3, 1, "Sat: Not commissioned"},
        {true, 23, 6, 1, 3, 1, "Sat: Re-initializing"},
        {true, 23, 5, 1, 3, 1, "Sat: Commissioning"},
        {true, 23, 4, 1, 3, 1, "Sat: TDM change"},
        {true, 23, 3, 1, 3, 1, "Sat: Beam crossover"},
        {true, 23, 2, 1, 3, 1, "Sat: No signal"},
        {true, 23, 0, 1, 3, 1, "Sat: No status"},
        {true, 23, 8, 1, 3, 1, "Sat: No status"},
        {true, 23, 1, 0, 3, 1, "Sat: No sync"},
        {true, 23, 1, 1, 0, 1, "Sat: No signal"},
        {true, 23, 1, 1, 2, 1, "Sat: Connected (2/3)"},
        {true, 23, 1, 1, 3, 2, "Sat: No answer (3/3)"},
    };
    for (const Row& row : rows) {
        LinkRecord r = link(row.state, row.linkOk);
        r.statusCode = row.statusCode;
        r.serviceStatus = row.serviceStatus;
        r.signal = row.signal;
        EXPECT_EQ(satText(r, row.open), row.text) << row.state << " " << row.statusCode;
    }
}

TEST(StatusRowsTest, Iridium) {
    struct Row {
        bool open;
        std::int32_t state, result, statusCode, serviceStatus, signal, antennaFault;
        const char* text;
    };
    const Row rows[] = {
        {false, 23, 0, 0, 1, 4, 0, "Iridium: Could not open COM port"},
        {true, 0, 0, 0, 0, 0, 0, "Iridium: Looking for modem"},
        {true, 1, 0, 0, 0, 0, 0, "Iridium: Initializing 1 of 5"},
        {true, 5, 0, 0, 0, 0, 0, "Iridium: Initializing 5 of 5"},
        // the registration check: the answer first, then the error code, then the registration status
        {true, 6, 255, 15, 0, 0, 0, "Iridium: Checking Status"},
        {true, 6, 254, 15, 0, 0, 0, "Iridium: Registering"},
        {true, 6, 0, 15, 0, 0, 0, "Iridium: Access Denied"},
        {true, 6, 0, 16, 0, 0, 0, "Iridium: Modem Locked"},
        {true, 6, 0, 17, 0, 0, 0, "Iridium: Gateway Timeout"},
        {true, 6, 0, 18, 0, 0, 0, "Iridium: Connection Lost"},
        {true, 6, 0, 32, 0, 0, 0, "Iridium: No Service"},
        {true, 6, 0, 33, 0, 0, 0, "Iridium: Antenna Fault"},
        {true, 6, 0, 34, 0, 0, 0, "Iridium: Radio Disabled"},
        {true, 6, 0, 35, 0, 0, 0, "Iridium: Radio Busy"},
        {true, 6, 0, 36, 0, 0, 0, "Iridium: Waiting"},
        {true, 6, 0, 10, 0, 0, 0, "Iridium: Could not register"},
        {true, 6, 0, -1, 0, 0, 0, "Iridium: Could not register"},
        {true, 6, 0, 0, 0, 0, 0, "Iridium: Network Detached"},
        {true, 6, 3, 0, 0, 0, 0, "Iridium: Service Denied"},
        {true, 6, 1, 0, 0, 0, 0, "Iridium: Attached"},
        {true, 6, 5, 0, 0, 0, 0, "Iridium: Attached"},
        // idle
        {true, 23, 0, 0, 1, 4, 1, "Iridium: Antenna Fault"},
        {true, 23, 0, 0, 0, 4, 0, "Iridium: No Signal"},
        {true, 23, 0, 0, 1, 4, 0, "Iridium: OK (4/5)"},
        // a short-burst exchange
        {true, 24, 0, 0, 1, 4, 0, "Iridium: Writing Buffer"},
        {true, 25, 0, 0, 1, 4, 0, "Iridium: Writing Buffer"},
        {true, 26, 255, 0, 1, 4, 0, "Iridium: Sending"},
        {true, 26, 0, 0, 1, 4, 0, "Iridium: Sent OK"},
        {true, 26, 4, 0, 1, 4, 0, "Iridium: Sent OK"},
        {true, 26, 5, 0, 1, 4, 0, "Iridium: Send Error"},
        {true, 26, 10, 0, 1, 4, 0, "Iridium: Gateway Timeout"},
        {true, 26, 11, 0, 1, 4, 0, "Iridium: Gateway Full"},
        {true, 26, 15, 0, 1, 4, 0, "Iridium: Access Denied"},
        {true, 26, 16, 0, 1, 4, 0, "Iridium: Modem Locked"},
        {true, 26, 17, 0, 1, 4, 0, "Iridium: Gateway Timeout"},
        {true, 26, 18, 0, 1, 4, 0, "Iridium: Connection Lost"},
        {true, 26, 32, 0, 1, 4, 0, "Iridium: No Service"},
        {true, 26, 33, 0, 1, 4, 0, "Iridium: Antenna Fault"},
        {true, 26, 34, 0, 1, 4, 0, "Iridium: Radio Disabled"},
        {true, 26, 35, 0, 1, 4, 0, "Iridium: Radio Busy"},
        {true, 26, 36, 0, 1, 4, 0, "Iridium: Send Error"},
        {true, 27, 0, 0, 1, 4, 0, "Iridium: Reading Buffer"},
        {true, 28, 0, 0, 1, 4, 0, "Iridium: Reading Buffer"},
        {true, 29, 0, 0, 1, 4, 0, "Iridium: Clearing Buffer"},
        {true, 7, 0, 0, 1, 4, 0, "Iridium: No status"},
        {true, 30, 0, 0, 1, 4, 0, "Iridium: No status"},
    };
    for (const Row& row : rows) {
        LinkRecord r = link(row.state);
        r.result = row.result;
        r.statusCode = row.statusCode;
        r.serviceStatus = row.serviceStatus;
        r.signal = row.signal;
        r.antennaFault = row.antennaFault;
        EXPECT_EQ(iridiumText(r, row.open), row.text)
            << row.state << " " << row.result << " " << row.statusCode;
    }
}

TEST(StatusRowsTest, GlobalstarModemStates) {
    struct Row {
        bool open, cts;
        std::int32_t state, serviceStatus, linkOk, result;
        const char* text;
    };
    const Row rows[] = {
        {false, true, 23, 3, 1, 0, "Globalstar: Could not open COM port"},
        {true, true, 0, 0, 1, 0, "Globalstar: Looking for modem"},
        {true, false, 0, 0, 1, 0, "Globalstar: Not attached? (check cable)"},
        {true, false, 1, 0, 1, 0, "Globalstar: Waiting for modem"},
        {true, false, 2, 0, 1, 0, "Globalstar: Waiting for modem"},
        {true, false, 31, 0, 1, 0, "Globalstar: Waiting for modem"},
        {true, true, 3, 0, 1, 0, "Globalstar: Initializing"},
        {true, true, 4, 4, 1, 0, "Globalstar: Checking status"},
        {true, true, 23, 4, 2, 0, "Globalstar: Checking status"},
        {true, true, 4, 0, 1, 0, "Globalstar: No service"},
        {true, true, 23, 1, 1, 0, "Globalstar: No service"},
        {true, true, 23, 2, 1, 0, "Globalstar: Not registered"},
        {true, true, 23, 3, 2, 0, "Globalstar: No answer (2/4)"},
        {true, true, 4, 3, 1, 0, "Globalstar: Signal Strength (2/4)"},
        {true, true, 23, 7, 1, 0, "Globalstar: Signal Strength (2/4)"},
        {true, true, 17, 3, 1, 1, "Globalstar: Could not dial"},
        {true, true, 17, 3, 1, 2, "Globalstar: Waiting to connect"},
        {true, true, 17, 3, 1, 0, "Globalstar: Waiting to connect"},
        {true, true, 30, 3, 1, 0, "Globalstar: Waiting for signal"},
        {true, true, 22, 3, 1, 0, "Globalstar: Disconnecting"},
        {true, true, 5, 3, 1, 0, "Globalstar: Unknown state"},
        {true, true, 24, 3, 1, 0, "Globalstar: Unknown state"},
    };
    for (const Row& row : rows) {
        LinkRecord r = link(row.state, row.linkOk);
        r.serviceStatus = row.serviceStatus;
        r.result = row.result;
        r.signal = 2;
        EXPECT_EQ(globalstarText(r, PppFlags{}, row.open, row.cts, 0), row.text) << row.state;
    }
}

TEST(StatusRowsTest, GlobalstarPppNegotiationShowsTheFirstStepNotDone) {
    struct Row {
        PppFlags ppp;
        const char* text;
    };
    // lcpLocal, lcpPeer, papRequired, papDone, chapRequired, chapDone, ipcpPeer, ipcpLocal
    const Row rows[] = {
        {{false, true, false, false, false, false, true, true}, "Globalstar: Negotiating link"},
        {{true, false, false, false, false, false, true, true}, "Globalstar: Connecting"},
        {{true, true, true, false, false, false, true, true}, "Globalstar: Authenticating"},
        {{true, true, true, true, false, false, false, true}, "Globalstar: Initiating IP"},
        {{true, true, false, false, true, false, true, true}, "Globalstar: Connecting"},  // CHAP asked
        {{true, true, true, false, true, false, true, true}, "Globalstar: Authenticating"},
        {{true, true, false, false, true, true, false, true}, "Globalstar: Initiating IP"},
        {{true, true, false, false, false, false, true, false}, "Globalstar: Getting Address"},
        {{true, true, false, false, false, false, true, true}, "Globalstar: Link OK"},
        {{true, true, true, true, true, true, true, true}, "Globalstar: Link OK"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(globalstarText(link(20), row.ppp, true, true, 0), row.text);
}

TEST(StatusRowsTest, GlobalstarOnlineTimeCountsMinutesAndSeconds) {
    struct Row {
        float since, before;  // seconds since onlineSince, onlineSeconds
        const char* text;
    };
    const Row rows[] = {
        {59.5f, 0, "Globalstar: Online (1:00)"},  // 60 after rounding halves to even
        {58.5f, 0, "Globalstar: Online (0:58)"},
        {0.5f, 0, "Globalstar: Online (0:00)"},
        {3599, 0, "Globalstar: Online (59:59)"},
        {3, 4500, "Globalstar: Online (75:03)"},  // no hour part
        {0, 4503, "Globalstar: Online (75:03)"},
        {10, -100, "Globalstar: Online (0:00)"},  // a negative time counts as 0
        {0, 360000, "Globalstar: Online (6000:00)"},
    };
    for (const Row& row : rows) {
        LinkRecord r = link(21);
        r.onlineSeconds = row.before;
        EXPECT_EQ(globalstarText(r, PppFlags{}, true, true, row.since), row.text)
            << row.since << " " << row.before;
    }
    // Across midnight the time since the stamp still counts forward.
    EXPECT_EQ(elapsedBetween(86390, 5), 15);
    // A time beyond 32 bits fails; the caller keeps the row's text.
    EXPECT_THROW(onlineTimeText(3e9), Overflow);
}

TEST(StatusRowsTest, InternetRfAndBuffer) {
    EXPECT_EQ(internetText(link(23, 1), true), "Internet: OK");
    EXPECT_EQ(internetText(link(0, 1), true), "Internet: OK");
    EXPECT_EQ(internetText(link(23, 2), true), "Internet: No answer");
    // The receive port could not be bound: nothing can be sent or received, whatever the record says.
    EXPECT_EQ(internetText(link(23, 1), false), "Internet: Could not open UDP port");
    EXPECT_EQ(internetText(link(23, 2), false), "Internet: Could not open UDP port");

    EXPECT_EQ(rfText(link(23, 1), false), "RF: Could not open COM port");
    EXPECT_EQ(rfText(link(0, 2), true), "RF: Waiting for modem");
    EXPECT_EQ(rfText(link(23, 2), true), "RF: No answer");
    EXPECT_EQ(rfText(link(23, 1), true), "RF: OK");

    EXPECT_EQ(bufferText(0), "Buffer: Data sent OK");
    EXPECT_EQ(bufferText(-3), "Buffer: Data sent OK");
    EXPECT_EQ(bufferText(1), "Buffer: 1 packet waiting");
    EXPECT_EQ(bufferText(2), "Buffer: 2 packets waiting");
    EXPECT_EQ(bufferText(7), "Buffer: 7 packets waiting");
}

TEST(StatusRowsTest, GpsRowTellsTheSourceTheReceiverAndTheFix) {
    struct Row {
        GpsSources in;
        bool valid, rmcActive;
        std::int16_t satellites;
        const char* text;
        bool receiver;
    };
    // A serial receiver delivering fresh sentences, with three satellites needed.
    GpsSources serial;
    serial.gpsActive = true;
    serial.serialOpen = true;
    serial.minSats = 3;
    auto with = [&](auto change) {
        GpsSources s = serial;
        change(s);
        return s;
    };
    const Row rows[] = {
        {with([](GpsSources& s) { s.gpsActive = false; }), true, true, 8, "GPS: Disabled", false},
        {with([](GpsSources& s) { s.gpsActive = false, s.emulation = true; }), true, true, 8,
         "GPS: OK (8 satellites)", true},
        {with([](GpsSources& s) { s.gpsActive = false, s.pdtActive = true; }), true, true, 8,
         "GPS: OK (8 satellites)", true},
        {with([](GpsSources& s) { s.serialOpen = false; }), true, true, 8, "GPS: Could not open COM port",
         false},
        {with([](GpsSources& s) { s.gpsActive = false, s.gpsUDPActive = true; }), true, true, 8,
         "GPS: Could not open UDP port", false},
        {with([](GpsSources& s) { s.gpsActive = false, s.gpsUDPActive = true, s.udpBound = true; }), true,
         true, 8, "GPS: OK (8 satellites)", true},
        {with([](GpsSources& s) { s.rmcAge = 30; }), true, true, 8, "GPS: Looking for receiver", false},
        {with([](GpsSources& s) { s.rmcAge = 255, s.ggaAge = 255; }), true, true, 8,
         "GPS: Looking for receiver", false},
        {with([](GpsSources& s) { s.rmcAge = 29; }), true, true, 8, "GPS: OK (8 satellites)", true},
        // stale satellite data: only the fix counts
        {with([](GpsSources& s) { s.ggaAge = 5; }), true, false, 0, "GPS: OK", true},
        {with([](GpsSources& s) { s.ggaAge = 5; }), false, true, 8, "GPS: Scanning", true},
        {serial, true, false, 8, "GPS: Scanning", true},
        {serial, true, true, 2, "GPS: Poor View", true},
        {serial, false, true, 3, "GPS: Invalid", true},
        {with([](GpsSources& s) { s.minSats = 0; }), true, true, 1, "GPS: OK (1 satellite)", true},
        {with([](GpsSources& s) { s.minSats = 0; }), true, true, 0, "GPS: OK (0 satellites)", true},
        {serial, true, true, 3, "GPS: OK (3 satellites)", true},
    };
    for (const Row& row : rows) {
        GpsFix fix;
        fix.valid = row.valid;
        fix.rmcActive = row.rmcActive;
        fix.satellites = row.satellites;
        const GpsRowText t = gpsText(row.in, fix);
        EXPECT_EQ(t.text, row.text);
        EXPECT_EQ(t.receiver, row.receiver) << row.text;
    }
}

TEST(StatusRowsTest, SpeedAltitudeAndHeadingInBothUnits) {
    GpsFix fix;
    fix.valid = true;
    fix.speed = 10;
    fix.altitude = 100;
    fix.heading = 5;
    EXPECT_EQ(speedText(fix, true), "Speed: 19 km/h");  // 18.52
    EXPECT_EQ(speedText(fix, false), "Speed: 12 mph");  // 11.575
    EXPECT_EQ(altitudeText(fix, 0, true), "Altitude: 100 metres");
    EXPECT_EQ(altitudeText(fix, 4, false), "Altitude: 328 feet");
    EXPECT_EQ(headingText(fix), "Heading: 005");

    fix.speed = 0;
    fix.altitude = -30;
    fix.heading = 360;
    EXPECT_EQ(speedText(fix, true), "Speed: 0 km/h");
    EXPECT_EQ(altitudeText(fix, 0, true), "Altitude: -30 metres");
    EXPECT_EQ(altitudeText(fix, 0, false), "Altitude: -98 feet");  // -98.4
    EXPECT_EQ(headingText(fix), "Heading: 360");

    // Without fresh satellite data the altitude is not shown; without a fix nothing is.
    EXPECT_EQ(altitudeText(fix, 5, true), "Altitude: Unavailable");
    fix.valid = false;
    EXPECT_EQ(speedText(fix, true), "Speed: Unavailable");
    EXPECT_EQ(speedText(fix, false), "Speed: Unavailable");
    EXPECT_EQ(altitudeText(fix, 0, false), "Altitude: Unavailable");
    EXPECT_EQ(headingText(fix), "Heading: Unavailable");

    // Converted values are 16-bit: beyond that the row is not redrawn.
    fix.valid = true;
    fix.speed = 20000;  // 37040 km/h
    EXPECT_THROW(speedText(fix, true), Overflow);
    EXPECT_EQ(speedText(fix, false), "Speed: 23150 mph");
    fix.altitude = 10000;  // 32800 feet
    EXPECT_THROW(altitudeText(fix, 0, false), Overflow);
    EXPECT_EQ(altitudeText(fix, 0, true), "Altitude: 10000 metres");
}

}  // namespace
}  // namespace tarvik
