#include "bearers/globalstar/gsdevice.h"

#include "bearers/globalstar/gsstates.h"
#include "bearers/statustext.h"
#include "core/numbers.h"

namespace tarvik {

void openGlobalstarModem(const OpenerEnv& env, SerialPort& serComm4, Timer& Timer11, LinkRecord& gsLink,
                         Bytes& gsTxBuffer) {
    Settings& s = env.settings;
    openSerialDevice(env, {.errorName = "Globalstar COMM",
                           .port = serComm4,
                           .startTimer = [t = &Timer11] { t->start(); },
                           .stopTimer = [t = &Timer11] { t->stop(); },
                           .link = &gsLink,
                           .available = 0,
                           .startStep = {},
                           .beforeTimer = [b = &gsTxBuffer] { b->clear(); },
                           .afterTimer = {},
                           .active = s.gsActive,
                           .portNumber = s.gsPort,
                           .lineSettings = s.gsSettings,
                           .panelKey = "gs",
                           .closedLine = "<COM> Globalstar port closed",
                           .deviceText = "Globalstar",
                           .errorPanel = "Globalstar Error! ",
                           .openedLine = "<COM> Globalstar port ",
                           .openedPanel = "Globalstar on COM ",
                           .startStepFirst = false});
}

std::string onlineTimeText(double seconds) {
    std::int32_t t = toInt32(seconds);
    if (t < 0) t = 0;
    const std::int32_t s = t % 60;
    return numberText(t / 60) + ":" + (s < 10 ? "0" : "") + numberText(s);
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
                   signalLevelText(r.signal, 4);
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

}  // namespace tarvik
