#include "bearers/portopeners.h"

#include "bearers/globalstar/gsdevice.h"
#include "bearers/internet/internetdevice.h"
#include "bearers/iridium/iridiumdevice.h"
#include "bearers/rf/rfdevice.h"
#include "bearers/satellite/satdevice.h"
#include "core/guard.h"

namespace tarvik {

void PortOpeners::tryCOM() {
    openSatTerminal(env(), p_.serComm1, p_.Timer1, p_.satLink, p_.positioning);
}

void PortOpeners::tryCOM2() {
    Settings& s = p_.settings;
    openSerialDevice(env(), {.errorName = "GPS COMM",
                             .port = p_.gpsSerial.port(),
                             .startTimer = [&] { p_.gpsSerial.start(); },
                             .stopTimer = [&] { p_.gpsSerial.stop(); },
                             .link = nullptr,
                             .available = 0,
                             .startStep = [&] { p_.positioning.currentFix.changed = true; },
                             .beforeTimer = {},
                             .afterTimer = [&] { p_.positioning.resetGPS(false); },
                             .active = s.gpsActive,
                             .portNumber = s.gpsPort,
                             .lineSettings = s.gpsSettings,
                             .panelKey = "gps",
                             .closedLine = "<COM> External GPS port closed",
                             .deviceText = "External GPS",
                             .errorPanel = "Ext GPS Error! ",
                             .openedLine = "<COM> External GPS port ",
                             .openedPanel = "GPS on COM ",
                             .startStepFirst = true});
}

void PortOpeners::tryCOM3() {
    openRfRadio(env(), p_.serComm3, p_.Timer8, p_.rfLink);
}

void PortOpeners::tryCOM4() {
    openGlobalstarModem(env(), p_.serComm4, p_.Timer11, p_.gsLink, p_.gsTxBuffer);
}

void PortOpeners::tryCOM5() {
    openIridiumModem(env(), p_.serComm5, p_.Timer10, p_.iridiumLink);
}

void PortOpeners::tryUDP() {
    openInternetSocket(env(), p_.winsock3, p_.internetLink);
}

std::vector<BearerModule> PortOpeners::bearerModules() {
    return {
        {.number = bearer::Sat, .openOrder = openorder::Sat, .open = [this] { tryCOM(); }},
        {.number = bearer::Internet, .openOrder = openorder::Internet, .open = [this] { tryUDP(); }},
        {.number = bearer::RF, .openOrder = openorder::RF, .open = [this] { tryCOM3(); }},
        {.number = bearer::GS, .openOrder = openorder::GS, .open = [this] { tryCOM4(); }},
        {.number = bearer::Iridium, .openOrder = openorder::Iridium, .open = [this] { tryCOM5(); }},
    };
}

void PortOpeners::tryUDPGPS() {
    Settings& s = p_.settings;
    auto step = [&](auto&& fn) { guarded(p_.log, "tryUDPGPS", fn); };
    step([&] { p_.positioning.currentFix.changed = true; });
    step([&] { p_.gpsUdp.close(); });
    step([&] { p_.panels.hidePanel("gps"); });
    if (!s.gpsUDPActive) return;

    const std::string port = std::to_string(s.gpsUDPPort);
    std::string error;
    UdpSocket::BindResult result = UdpSocket::BindResult::Failed;
    try {
        result = p_.gpsUdp.bind(s.gpsUDPPort, error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (result == UdpSocket::BindResult::Ok) {
        silently([&] { p_.positioning.resetGPS(false); });
        silently([&] { p_.log.addText1("<GPS> Listening on UDP port " + port); });
        silently([&] { p_.panels.showPanel("gps", "UDP GPS "); });
        return;
    }
    const std::string text = result == UdpSocket::BindResult::InUse
                                 ? "GPS UDP Port " + port + " in use by another application!"
                                 : "UDP GPS Error! " + error;
    silently([&] { p_.panels.showPanel("gps", "UDP GPS Error! "); });
    silently([&] { p_.log.addText1("<WARNING> " + text); });
    silently([&] { p_.dialogs.showInfo(text, false); });
}

}  // namespace tarvik
