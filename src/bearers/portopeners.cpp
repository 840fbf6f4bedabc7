#include "bearers/portopeners.h"

#include "bearers/internet/internetstates.h"
#include "bearers/rf/rfstates.h"
#include "core/guard.h"

namespace tarvik {

void PortOpeners::resetLink(LinkRecord& r, std::int32_t available) {
    r.enter(BearerState::Start);
    r.available = available;
    r.set(LinkOk::Working);
    r.retries = 0;
    r.okSeen = 0;
    r.awaiting = false;
    r.changed = true;
}

void PortOpeners::openSerial(const SerialDevice& d) {
    // Up to the open, a failing step is logged under the opener's name and the next one runs; from the
    // open on, a failing step (timer, panel, box) is passed over.
    auto step = [&](auto&& fn) { guarded(p_.log, d.errorName, fn); };
    if (d.startStep && d.startStepFirst) step(d.startStep);
    step(d.stopTimer);
    if (d.link) step([&] { resetLink(*d.link, d.available); });
    if (d.startStep && !d.startStepFirst) step(d.startStep);
    step([&] {
        if (d.port.CommIsOpen()) {
            p_.log.addText1(d.closedLine);
            d.port.CommClose();
        }
    });
    step([&] { p_.panels.hidePanel(d.panelKey); });
    if (!d.active) return;

    const std::string port = std::to_string(d.portNumber);
    bool opened = false;
    try {
        d.port.CommOpen("\\\\.\\COM" + port, d.lineSettings, false);
        opened = true;
    } catch (...) {
        // Any failure of the open counts as "could not open"; its description is not shown.
    }
    if (!opened) {
        const std::string text = std::string("Could not open ") + d.deviceText + " COM port " + port;
        silently([&] { p_.log.addText1("<WARNING> " + text); });
        silently([&] { p_.dialogs.showInfo(text, false); });
        silently([&] { p_.panels.showPanel(d.panelKey, d.errorPanel); });
        return;
    }
    if (d.beforeTimer) silently(d.beforeTimer);
    silently(d.startTimer);
    if (d.afterTimer) silently(d.afterTimer);
    silently([&] { p_.log.addText1(d.openedLine + port + " open"); });
    silently([&] { p_.panels.showPanel(d.panelKey, d.openedPanel + port + " "); });
}

void PortOpeners::tryCOM() {
    Settings& s = p_.settings;
    openSerial({.errorName = "MSat COMM",
                .port = p_.serComm1,
                .startTimer = [&] { p_.Timer1.start(); },
                .stopTimer = [&] { p_.Timer1.stop(); },
                .link = &p_.satLink,
                .available = 0,
                // With neither GPS input configured the fix counts as stale until the terminal's positions
                // arrive.
                .startStep =
                    [&] {
                        if (!s.gpsActive && !s.gpsUDPActive) {
                            p_.positioning.rmcAge = Positioning::kNever;
                            p_.positioning.ggaAge = Positioning::kNever;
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

void PortOpeners::tryCOM2() {
    Settings& s = p_.settings;
    openSerial({.errorName = "GPS COMM",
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
    Settings& s = p_.settings;
    openSerial({.errorName = "RF COMM",
                .port = p_.serComm3,
                .startTimer = [&] { p_.Timer8.start(); },
                .stopTimer = [&] { p_.Timer8.stop(); },
                .link = &p_.rfLink,
                .available = 1,
                .startStep = {},
                // The radio needs no set-up: it is ready as soon as its port is open.
                .beforeTimer =
                    [&] {
                        p_.rfLink.enter(RfState::Ready);
                        p_.rfLink.changed = true;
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

void PortOpeners::tryCOM4() {
    Settings& s = p_.settings;
    openSerial({.errorName = "Globalstar COMM",
                .port = p_.serComm4,
                .startTimer = [&] { p_.Timer11.start(); },
                .stopTimer = [&] { p_.Timer11.stop(); },
                .link = &p_.gsLink,
                .available = 0,
                .startStep = {},
                // Bytes left from before the re-open must not reach the modem.
                .beforeTimer = [&] { p_.gsTxBuffer.clear(); },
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

void PortOpeners::tryCOM5() {
    Settings& s = p_.settings;
    openSerial({.errorName = "Iridium COMM",
                .port = p_.serComm5,
                .startTimer = [&] { p_.Timer10.start(); },
                .stopTimer = [&] { p_.Timer10.stop(); },
                .link = &p_.iridiumLink,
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

void PortOpeners::tryUDP() {
    Settings& s = p_.settings;
    auto step = [&](auto&& fn) { guarded(p_.log, "tryUDP", fn); };
    step([&] { resetLink(p_.internetLink, 1); });
    step([&] { p_.winsock3.close(); });
    step([&] { p_.panels.hidePanel("IP"); });
    if (!s.cdpdActive) return;

    const std::string port = std::to_string(s.cdpdReceivePort);
    std::string error;
    UdpSocket::BindResult result = UdpSocket::BindResult::Failed;
    try {
        result = p_.winsock3.bind(s.cdpdReceivePort, error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (result == UdpSocket::BindResult::Ok) {
        silently([&] {
            p_.internetLink.enter(InternetState::Ready);
            p_.internetLink.changed = true;
        });
        silently([&] { p_.log.addText1("<INTERNET> Listening on UDP port " + port); });
        silently([&] { p_.panels.showPanel("IP", "Internet On "); });
        return;
    }
    const std::string text = result == UdpSocket::BindResult::InUse
                                 ? "Internet Port " + port + " in use by another application!"
                                 : "Internet Error! " + error;
    silently([&] { p_.panels.showPanel("IP", "Internet Error! "); });
    silently([&] { p_.log.addText1("<WARNING> " + text); });
    silently([&] { p_.dialogs.showInfo(text, false); });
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
