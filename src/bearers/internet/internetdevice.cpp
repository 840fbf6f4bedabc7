/*
 * Rebinds the bearer's UDP socket from the current settings, records the outcome in the link
 * record and the "IP" panel, and words the status row from that record and the socket's bound
 * state.
 */
#include "bearers/internet/internetdevice.h"

#include "bearers/internet/internetstates.h"
#include "core/guard.h"

namespace tarvik {

void openInternetSocket(const OpenerEnv& env, UdpSocket& winsock3, LinkRecord& internetLink) {
    Settings& s = env.settings;
    // Each step gets its own guard, so a failing reset or close is logged under "tryUDP" and the
    // steps after it still run.
    auto step = [&](auto&& fn) { guarded(env.log, "tryUDP", fn); };
    step([&] { resetLinkRecord(internetLink, 1); });
    step([&] { winsock3.close(); });
    step([&] { env.panels.hidePanel("IP"); });
    // Tested only after the reset and close, so calling this with the setting switched off
    // releases the port.
    if (!s.cdpdActive) return;

    const std::string port = std::to_string(s.cdpdReceivePort);
    std::string error;
    const UdpSocket::BindResult result = bindSocket(winsock3, s.cdpdReceivePort, error);
    if (result == UdpSocket::BindResult::Ok) {
        silently([&] {
            // Entered only after a successful bind; on failure the record stays as the reset left
            // it.
            internetLink.enter(InternetState::Ready);
            internetLink.changed = true;
        });
        silently([&] { env.log.addText1("<INTERNET> Listening on UDP port " + port); });
        silently([&] { env.panels.showPanel("IP", "Internet On "); });
        return;
    }
    const std::string text = result == UdpSocket::BindResult::InUse
                                 ? "Internet Port " + port + " in use by another application!"
                                 : "Internet Error! " + error;
    silently([&] { env.panels.showPanel("IP", "Internet Error! "); });
    silently([&] { env.log.addText1("<WARNING> " + text); });
    silently([&] { env.dialogs.showInfo(text, false); });
}

std::string internetText(const LinkRecord& r, bool socketBound) {
    // A configured bearer whose port could not be bound sends and receives nothing.
    if (!socketBound) return "Internet: Could not open UDP port";
    // "OK" means only not marked failed: a freshly bound socket shows it before the server has
    // answered anything.
    return r.is(LinkOk::Failed) ? "Internet: No answer" : "Internet: OK";
}

}  // namespace tarvik
