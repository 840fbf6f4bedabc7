#include "bearers/rf/rfdevice.h"

#include "bearers/rf/rfstates.h"

namespace tarvik {

void openRfRadio(const OpenerEnv& env, SerialPort& serComm3, Timer& Timer8, LinkRecord& rfLink) {
    Settings& s = env.settings;
    openSerialDevice(env, {.errorName = "RF COMM",
                           .port = serComm3,
                           .startTimer = [t = &Timer8] { t->start(); },
                           .stopTimer = [t = &Timer8] { t->stop(); },
                           .link = &rfLink,
                           .available = 1,
                           .startStep = {},
                           .beforeTimer =
                               [r = &rfLink] {
                                   r->enter(RfState::Ready);
                                   r->changed = true;
                               },
                           .afterTimer = {},
                           .active = s.rfActive,
                           .portNumber = s.rfPort,
                           .lineSettings = s.rfSettings,
                           .panelKey = "rf",
                           .closedLine = "<COM> RF port closed",
                           .deviceText = "RF",
                           .errorPanel = "RF Error! ",
                           .openedLine = "<COM> RF port ",
                           .openedPanel = "RF on COM ",
                           .startStepFirst = false});
}

std::string rfText(const LinkRecord& r, bool portOpen) {
    if (!portOpen) return "RF: Could not open COM port";
    if (r.in(RfState::WaitForModem)) return "RF: Waiting for modem";
    if (r.is(LinkOk::Failed)) return "RF: No answer";
    return "RF: OK";
}

}  // namespace tarvik
