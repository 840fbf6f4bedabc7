#include "bearers/satellite/satdevice.h"

#include "bearers/satellite/satstates.h"
#include "bearers/statustext.h"

namespace tarvik {

void openSatTerminal(const OpenerEnv& env, SerialPort& serComm1, Timer& Timer1, LinkRecord& satLink,
                     Positioning& positioning) {
    Settings& s = env.settings;
    openSerialDevice(env, {.errorName = "MSat COMM",
                           .port = serComm1,
                           .startTimer = [t = &Timer1] { t->start(); },
                           .stopTimer = [t = &Timer1] { t->stop(); },
                           .link = &satLink,
                           .available = 0,
                           .startStep =
                               [&s, p = &positioning] {
                                   if (!s.gpsActive && !s.gpsUDPActive) {
                                       p->rmcAge = Positioning::kNever;
                                       p->ggaAge = Positioning::kNever;
                                   }
                               },
                           .beforeTimer = {},
                           .afterTimer = {},
                           .active = s.pdtActive,
                           .portNumber = s.pdtPort,
                           .lineSettings = s.pdtSettings,
                           .panelKey = "sat",
                           .closedLine = "<COM> MSat port closed",
                           .deviceText = "MSat",
                           .errorPanel = "MSat Error! ",
                           .openedLine = "<COM> MSat port ",
                           .openedPanel = "MSat on COM ",
                           .startStepFirst = false});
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
            return "Sat: Initializing " + numberText(std::int64_t(r.state) - 1) + " of 10";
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
    return (r.is(LinkOk::Working) ? "Sat: Connected" : "Sat: No answer") + signalLevelText(r.signal, 3);
}

}  // namespace tarvik
