#include "bearers/iridium/iridiumdevice.h"

#include "bearers/iridium/iridiumstates.h"
#include "bearers/statustext.h"

namespace tarvik {

void openIridiumModem(const OpenerEnv& env, SerialPort& serComm5, Timer& Timer10, LinkRecord& iridiumLink) {
    Settings& s = env.settings;
    openSerialDevice(env, {.errorName = "Iridium COMM",
                           .port = serComm5,
                           .startTimer = [t = &Timer10] { t->start(); },
                           .stopTimer = [t = &Timer10] { t->stop(); },
                           .link = &iridiumLink,
                           .available = 0,
                           .startStep = {},
                           .beforeTimer = {},
                           .afterTimer = {},
                           .active = s.iridiumActive,
                           .portNumber = s.iridiumPort,
                           .lineSettings = s.iridiumSettings,
                           .panelKey = "iridium",
                           .closedLine = "<COM> Iridium port closed",
                           .deviceText = "Iridium",
                           .errorPanel = "Iridium Error! ",
                           .openedLine = "<COM> Iridium port ",
                           .openedPanel = "Iridium on COM ",
                           .startStepFirst = false});
}

namespace {

// The failure texts shared by the registration check (Register, by statusCode) and the short-burst
// exchange (Exchange, by result); empty for other codes.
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
    if (s >= num(S::Reset) && s <= num(S::SaveProfile))
        return "Iridium: Initializing " + numberText(s) + " of 5";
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
        return "Iridium: OK" + signalLevelText(r.signal, 5);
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

}  // namespace tarvik
