/*
 * Builds the status list's texts from a modem number, a queue count and the GPS fix with its ages.
 * The GPS text grades the setup, then the age of the data, then the fix, while speed, altitude and
 * heading read Unavailable without a valid fix.
 */
#include "ui/mainwindow/statusrows.h"

#include "core/numbers.h"

namespace tarvik {
namespace {

std::string num(std::int64_t n) {
    return std::to_string(n);
}

}  // namespace

std::string activeModemText(std::int32_t activeModem) {
    switch (activeModem) {
        case bearer::None:
            return "Active Modem: None available";
        case bearer::Sat:
            return "Active Modem: Sat";
        case bearer::Internet:
            return "Active Modem: Internet";
        case bearer::RF:
            return "Active Modem: RF";
        case bearer::GS:
            return "Active Modem: Globalstar";
        case bearer::Iridium:
            return "Active Modem: Iridium";
        default:
            return "Active Modem: " + num(activeModem);
    }
}

std::string bufferText(std::int32_t queuedItems) {
    if (queuedItems < 1) return "Buffer: Data sent OK";
    if (queuedItems == 1) return "Buffer: 1 packet waiting";
    return "Buffer: " + num(queuedItems) + " packets waiting";
}

// The first matching test wins: an enabled serial or UDP source that is not open is reported even
// while emulation runs.
GpsRowText gpsText(const GpsSources& in, const GpsFix& fix) {
    if (!in.emulation && !in.gpsActive && !in.gpsUDPActive && !in.pdtActive) return {"GPS: Disabled", false};
    if (in.gpsActive && !in.serialOpen) return {"GPS: Could not open COM port", false};
    if (in.gpsUDPActive && !in.udpBound) return {"GPS: Could not open UDP port", false};
    // The age 255 for never received ends here too.
    if (in.rmcAge >= 30) return {"GPS: Looking for receiver", false};
    // Without fresh satellite data only the fix itself tells.
    if (in.ggaAge >= 5) return {fix.valid ? "GPS: OK" : "GPS: Scanning", true};
    if (!fix.rmcActive) return {"GPS: Scanning", true};
    if (fix.satellites < in.minSats) return {"GPS: Poor View", true};
    if (!fix.valid) return {"GPS: Invalid", true};
    if (fix.satellites == 1) return {"GPS: OK (1 satellite)", true};
    // Zero satellites also get the plural, when minSats lets them through.
    return {"GPS: OK (" + num(fix.satellites) + " satellites)", true};
}

std::string speedText(const GpsFix& fix, bool unitsKM) {
    if (!fix.valid) return "Speed: Unavailable";
    // A speed of 100 gives 185.2 km/h, or 115.75 mph, before toInt16.
    const double kmh = fix.speed * 1.852;
    if (unitsKM) return "Speed: " + num(toInt16(kmh)) + " km/h";
    return "Speed: " + num(toInt16(kmh / 1.6)) + " mph";
}

std::string altitudeText(const GpsFix& fix, std::int32_t ggaAge, bool unitsKM) {
    if (ggaAge >= 5 || !fix.valid) return "Altitude: Unavailable";
    if (unitsKM) return "Altitude: " + num(fix.altitude) + " metres";
    // An altitude of 10000 gives 32800 feet, beyond 32767, and so overflows; metres are not
    // converted.
    return "Altitude: " + num(toInt16(fix.altitude * 3.28)) + " feet";
}

std::string headingText(const GpsFix& fix) {
    if (!fix.valid) return "Heading: Unavailable";
    const std::int32_t h = fix.heading;
    // Widened before negating, as the lowest 32-bit value has no positive counterpart.
    std::string digits = num(h < 0 ? -std::int64_t(h) : h);
    // Padded before the sign is added: 7 gives 007, -5 gives -005.
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return "Heading: " + std::string(h < 0 ? "-" : "") + digits;
}

}  // namespace tarvik
