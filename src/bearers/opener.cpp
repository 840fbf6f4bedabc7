#include "bearers/opener.h"

#include <exception>

#include "core/guard.h"

namespace tarvik {

void resetLinkRecord(LinkRecord& r, std::int32_t available) {
    r.enter(BearerState::Start);
    r.available = available;
    r.set(LinkOk::Working);
    r.retries = 0;
    r.okSeen = 0;
    r.awaiting = false;
    r.changed = true;
}

void openSerialDevice(const OpenerEnv& env, const SerialDevice& d) {
    // Up to the open, a failing step is logged under the opener's name and the next one runs; from the
    // open on, a failing step (timer, panel, box) is passed over.
    auto step = [&](auto&& fn) { guarded(env.log, d.errorName, fn); };
    if (d.startStep && d.startStepFirst) step(d.startStep);
    step(d.stopTimer);
    if (d.link) step([&] { resetLinkRecord(*d.link, d.available); });
    if (d.startStep && !d.startStepFirst) step(d.startStep);
    step([&] {
        if (d.port.CommIsOpen()) {
            env.log.addText1(d.closedLine);
            d.port.CommClose();
        }
    });
    step([&] { env.panels.hidePanel(d.panelKey); });
    if (!d.active) return;

    const std::string port = std::to_string(d.portNumber);
    bool opened = false;
    std::string reason;
    try {
        d.port.CommOpen("\\\\.\\COM" + port, d.lineSettings, false);
        opened = true;
    } catch (const std::exception& e) {
        reason = e.what();  // any failure of the open counts as "could not open"
    } catch (...) {
    }
    if (!opened) {
        const std::string text = std::string("Could not open ") + d.deviceText + " COM port " + port;
        // The box and the panel name the COM number; the log line also names the device it stands for and
        // the system's reason, for whoever puts [PORTS] right.
        silently([&] {
            const std::string device = d.port.devicePath();
            env.log.addText1("<WARNING> " + text + " (" + device + (device.empty() ? "" : ": ") + reason +
                             ")");
        });
        silently([&] { env.dialogs.showInfo(text, false); });
        silently([&] { env.panels.showPanel(d.panelKey, d.errorPanel); });
        return;
    }
    if (d.beforeTimer) silently(d.beforeTimer);
    silently(d.startTimer);
    if (d.afterTimer) silently(d.afterTimer);
    silently([&] { env.log.addText1(d.openedLine + port + " open"); });
    silently([&] { env.panels.showPanel(d.panelKey, d.openedPanel + port + " "); });
}

UdpSocket::BindResult bindSocket(UdpSocket& socket, std::int32_t port, std::string& error) {
    try {
        return socket.bind(port, error);
    } catch (const std::exception& e) {
        error = e.what();
        return UdpSocket::BindResult::Failed;
    }
}

}  // namespace tarvik
