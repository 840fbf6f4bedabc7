#include "ui/mainwindow/statusrows.h"

#include "bearers/globalstar/gsstates.h"
#include "bearers/iridium/iridiumstates.h"
#include "bearers/rf/rfstates.h"
#include "bearers/satellite/satstates.h"
#include "core/numbers.h"

namespace tarvik {
namespace {

std::string num(std::int64_t n) {
    return std::to_string(n);
}

// " (level/of)" after a signal text.
std::string level(std::int32_t signal, int of) {
    return " (" + num(signal) + "/" + num(of) + ")";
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

std::string satText(const LinkRecord& r, bool portOpen) {
    if (!portOpen) return "Sat: Could not open COM port";
    switch (r.state) {
        case num(SatState::CheckTerminal):
        case num(SatState::Reset):
            return "Sat: Waiting for modem";
        case num(SatState::SaveSetup):
            return "Sat: Saving setup";
        case num(SatState::Ready):
            break;
        default:  // the set-up steps 2 to 11 show as 1 to 10
            return "Sat: Initializing " + num(std::int64_t(r.state) - 1) + " of 10";
    }
    switch (r.statusCode) {
        case 1:
            break;
        case 2:
            return "Sat: No signal";
        case 3:
            return "Sat: Beam crossover";
        case 4:
            return "Sat: TDM change";
        case 5:
            return "Sat: Commissioning";
        case 6:
            return "Sat: Re-initializing";
        case 7:
            return "Sat: Not commissioned";
        default:
            return "Sat: No status";
    }
    if (r.serviceStatus != 1) return "Sat: No sync";
    if (r.signal <= 0) return "Sat: No signal";
    return (r.is(LinkOk::Working) ? "Sat: Connected" : "Sat: No answer") + level(r.signal, 3);
}

namespace {

// The failure texts shared by the registration check (state 6, by statusCode) and the short-burst
// exchange (state 26, by result); empty for other codes.
std::string iridiumFailure(std::int32_t code) {
    switch (code) {
        case 15:
            return "Iridium: Access Denied";
        case 16:
            return "Iridium: Modem Locked";
        case 17:
            return "Iridium: Gateway Timeout";
        case 18:
            return "Iridium: Connection Lost";
        case 32:
            return "Iridium: No Service";
        case 33:
            return "Iridium: Antenna Fault";
        case 34:
            return "Iridium: Radio Disabled";
        case 35:
            return "Iridium: Radio Busy";
        default:
            return {};
    }
}

}  // namespace

std::string iridiumText(const LinkRecord& r, bool portOpen) {
    if (!portOpen) return "Iridium: Could not open COM port";
    using S = IridiumState;
    const std::int32_t s = r.state;
    if (s == num(S::LookForModem)) return "Iridium: Looking for modem";
    if (s >= num(S::Reset) && s <= num(S::SaveProfile)) return "Iridium: Initializing " + num(s) + " of 5";
    if (s == num(S::Register)) {
        if (r.result == 255) return "Iridium: Checking Status";
        if (r.result == 254) return "Iridium: Registering";
        if (r.statusCode == 36) return "Iridium: Waiting";
        if (std::string t = iridiumFailure(r.statusCode); !t.empty()) return t;
        if (r.statusCode != 0) return "Iridium: Could not register";
        if (r.result == 0) return "Iridium: Network Detached";
        if (r.result == 3) return "Iridium: Service Denied";
        return "Iridium: Attached";
    }
    if (s == num(S::Ready)) {
        if (r.antennaFault != 0) return "Iridium: Antenna Fault";
        if (r.serviceStatus == 0) return "Iridium: No Signal";
        return "Iridium: OK" + level(r.signal, 5);
    }
    if (s == num(S::WriteLength) || s == num(S::WriteMessage)) return "Iridium: Writing Buffer";
    if (s == num(S::Exchange)) {
        if (r.result == 255) return "Iridium: Sending";
        if (r.result < 5) return "Iridium: Sent OK";
        if (r.result == 11) return "Iridium: Gateway Full";
        if (r.result == 10) return "Iridium: Gateway Timeout";
        if (std::string t = iridiumFailure(r.result); !t.empty()) return t;
        return "Iridium: Send Error";
    }
    if (s == num(S::ReadMessage) || s == num(S::MessageTaken)) return "Iridium: Reading Buffer";
    if (s == num(S::ClearBuffer)) return "Iridium: Clearing Buffer";
    return "Iridium: No status";
}

std::string onlineTimeText(double seconds) {
    std::int32_t t = toInt32(seconds);
    if (t < 0) t = 0;
    const std::int32_t s = t % 60;
    return num(t / 60) + ":" + (s < 10 ? "0" : "") + num(s);
}

std::string globalstarText(const LinkRecord& r, const PppFlags& ppp, bool portOpen, bool cts,
                           float sinceOnline) {
    if (!portOpen) return "Globalstar: Could not open COM port";
    switch (r.state) {
        case num(GsState::WaitForModem):
            return cts ? "Globalstar: Looking for modem" : "Globalstar: Not attached? (check cable)";
        case num(GsState::Escape):
        case num(GsState::HangUp):
        case num(GsState::Pause):
            return "Globalstar: Waiting for modem";
        case num(GsState::Reset):
            return "Globalstar: Initializing";
        case num(GsState::MessageIndication):
        case num(GsState::Idle):
            if (r.serviceStatus == 4) return "Globalstar: Checking status";
            if (r.serviceStatus < 2) return "Globalstar: No service";
            if (r.serviceStatus == 2) return "Globalstar: Not registered";
            return (r.is(LinkOk::Failed) ? "Globalstar: No answer" : "Globalstar: Signal Strength") +
                   level(r.signal, 4);
        case num(GsState::Dialling):
            return r.result == 1 ? "Globalstar: Could not dial" : "Globalstar: Waiting to connect";
        case num(GsState::Negotiating):
            if (!ppp.lcpLocalAcked) return "Globalstar: Negotiating link";
            if (!ppp.lcpPeerAcked) return "Globalstar: Connecting";
            if (ppp.papRequired && !ppp.papDone) return "Globalstar: Authenticating";
            if (ppp.chapRequired && !ppp.chapDone) return "Globalstar: Connecting";
            if (!ppp.ipcpPeerAcked) return "Globalstar: Initiating IP";
            if (!ppp.ipcpLocalAcked) return "Globalstar: Getting Address";
            return "Globalstar: Link OK";
        case num(GsState::Online):
            return "Globalstar: Online (" + onlineTimeText(double(sinceOnline) + double(r.onlineSeconds)) +
                   ")";
        case num(GsState::CarrierLost):
            return "Globalstar: Waiting for signal";
        case num(GsState::Terminating):
            return "Globalstar: Disconnecting";
        default:
            return "Globalstar: Unknown state";
    }
}

std::string internetText(const LinkRecord& r, bool socketBound) {
    // A configured bearer whose port could not be bound sends and receives nothing.
    if (!socketBound) return "Internet: Could not open UDP port";
    return r.is(LinkOk::Failed) ? "Internet: No answer" : "Internet: OK";
}

std::string rfText(const LinkRecord& r, bool portOpen) {
    if (!portOpen) return "RF: Could not open COM port";
    if (r.in(RfState::WaitForModem)) return "RF: Waiting for modem";
    if (r.is(LinkOk::Failed)) return "RF: No answer";
    return "RF: OK";
}

std::string bufferText(std::int32_t queuedItems) {
    if (queuedItems < 1) return "Buffer: Data sent OK";
    if (queuedItems == 1) return "Buffer: 1 packet waiting";
    return "Buffer: " + num(queuedItems) + " packets waiting";
}

GpsRowText gpsText(const GpsSources& in, const GpsFix& fix) {
    if (!in.emulation && !in.gpsActive && !in.gpsUDPActive && !in.pdtActive) return {"GPS: Disabled", false};
    if (in.gpsActive && !in.serialOpen) return {"GPS: Could not open COM port", false};
    if (in.gpsUDPActive && !in.udpBound) return {"GPS: Could not open UDP port", false};
    if (in.rmcAge >= 30) return {"GPS: Looking for receiver", false};
    // Without fresh satellite data only the fix itself tells.
    if (in.ggaAge >= 5) return {fix.valid ? "GPS: OK" : "GPS: Scanning", true};
    if (!fix.rmcActive) return {"GPS: Scanning", true};
    if (fix.satellites < in.minSats) return {"GPS: Poor View", true};
    if (!fix.valid) return {"GPS: Invalid", true};
    if (fix.satellites == 1) return {"GPS: OK (1 satellite)", true};
    return {"GPS: OK (" + num(fix.satellites) + " satellites)", true};
}

std::string speedText(const GpsFix& fix, bool unitsKM) {
    if (!fix.valid) return "Speed: Unavailable";
    const double kmh = fix.speed * 1.852;
    if (unitsKM) return "Speed: " + num(toInt16(kmh)) + " km/h";
    return "Speed: " + num(toInt16(kmh / 1.6)) + " mph";
}

std::string altitudeText(const GpsFix& fix, std::int32_t ggaAge, bool unitsKM) {
    if (ggaAge >= 5 || !fix.valid) return "Altitude: Unavailable";
    if (unitsKM) return "Altitude: " + num(fix.altitude) + " metres";
    return "Altitude: " + num(toInt16(fix.altitude * 3.28)) + " feet";
}

std::string headingText(const GpsFix& fix) {
    if (!fix.valid) return "Heading: Unavailable";
    const std::int32_t h = fix.heading;
    std::string digits = num(h < 0 ? -std::int64_t(h) : h);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return "Heading: " + std::string(h < 0 ? "-" : "") + digits;
}

}  // namespace tarvik
