#pragma once

// The texts of the status list's rows, each a function of the state it shows and nothing else; each
// bearer's row text comes from its folder (satText, iridiumText, globalstarText, internetText, rfText).
// The main window decides when a row is redrawn, added or removed (StatusSources, Form1::updateStatus).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bearers/bearermodule.h"
#include "bearers/globalstar/gsdevice.h"
#include "bearers/globalstar/pppflags.h"
#include "bearers/internet/internetdevice.h"
#include "bearers/iridium/iridiumdevice.h"
#include "bearers/rf/rfdevice.h"
#include "bearers/satellite/satdevice.h"
#include "core/gpsfix.h"
#include "link/linkrecord.h"

namespace tarvik {

// The rows, in the order the list shows them (StatusRow: bearers/bearermodule.h); a registered bearer's
// row brings its own label and key.
namespace statusrow {
inline constexpr StatusRow ActiveModem{"Active Modem:", "00"};
inline constexpr StatusRow Sat{"Sat:", "01"};
inline constexpr StatusRow Iridium{"Iridium:", "02"};
inline constexpr StatusRow Globalstar{"Globalstar:", "03"};
inline constexpr StatusRow Internet{"Internet:", "04"};
inline constexpr StatusRow RF{"RF:", "05"};
inline constexpr StatusRow Buffer{"Buffer:", "06"};
inline constexpr StatusRow GPS{"GPS:", "07"};
inline constexpr StatusRow Speed{"Speed:", "08"};
inline constexpr StatusRow Altitude{"Altitude:", "09"};
inline constexpr StatusRow Heading{"Heading:", "10"};
}  // namespace statusrow

// "Active Modem: " and the active bearer's name; "None available" for 0, the number for unknown values.
std::string activeModemText(std::int32_t activeModem);

// Queued message items.
std::string bufferText(std::int32_t queuedItems);

// What the GPS row depends on besides the fix.
struct GpsSources {
    bool emulation = false;     // the test panel's GPS emulation runs
    bool gpsActive = false;     // [GPS] Active: the serial receiver
    bool gpsUDPActive = false;  // [GPS] UDPActive: NMEA in UDP datagrams
    bool pdtActive = false;     // [PDT] Active: the satellite terminal also delivers positions
    bool serialOpen = false;    // serComm2 is open
    bool udpBound = false;      // Winsock4 is bound
    std::int32_t rmcAge = 0;    // seconds since the last $GPRMC, 255 never
    std::int32_t ggaAge = 0;    // seconds since the last $GPGGA, 255 never
    std::int32_t minSats = 0;   // [GENERAL] MinSats
};

struct GpsRowText {
    std::string text;
    bool receiver = false;  // a receiver delivers: the Speed, Altitude and Heading rows are shown
};
GpsRowText gpsText(const GpsSources& sources, const GpsFix& fix);

// The receiver rows; `unitsKM` shows km/h and metres, else mph and feet. A converted value that does not
// fit 16 bits raises Overflow.
std::string speedText(const GpsFix& fix, bool unitsKM);
std::string altitudeText(const GpsFix& fix, std::int32_t ggaAge, bool unitsKM);
std::string headingText(const GpsFix& fix);

// Where the status list reads its state. The references outlive the main window; the functions may be
// empty (then false).
struct StatusSources {
    const std::int32_t& activeModem;
    const std::int32_t& queuedItems;
    // The rows clear the records' and the fix's changed flags when they redraw.
    LinkRecord& satLink;
    LinkRecord& iridiumLink;
    LinkRecord& gsLink;
    LinkRecord& internetLink;
    LinkRecord& rfLink;
    const PppFlags& gsPpp;
    GpsFix& currentFix;
    const std::int32_t& rmcAge;
    const std::int32_t& ggaAge;
    std::function<bool()> internetSocketBound;  // Winsock3 holds the Internet receive port
    std::function<bool()> gpsSocketBound;       // Winsock4 holds the GPS UDP port
    std::function<bool()> gpsEmulationRunning;  // the test panel's GPS emulation timer runs
    // The registered bearers: those with a row of their own show it beside the five (none: only the five).
    const std::vector<BearerModule>* registeredBearers = nullptr;
};

}  // namespace tarvik
