#include "platform/linuxscreensaver.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>

namespace tarvik {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

}  // namespace

LinuxScreenSaver::LinuxScreenSaver() : x11Name_(qEnvironmentVariable("DISPLAY").toStdString()) {
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        sharedDisplay_ = x11->display();
}

LinuxScreenSaver::LinuxScreenSaver(const QString& x11Display, const QDBusConnection& bus)
    : x11Name_(x11Display.toStdString()), bus_(bus) {}

QDBusConnection& LinuxScreenSaver::bus() {
    if (!bus_) bus_ = QDBusConnection::sessionBus();
    return *bus_;
}

bool LinuxScreenSaver::desktopServicePresent() {
    QDBusConnection& b = bus();
    if (!b.isConnected() || !b.interface()) return false;
    return b.interface()->isServiceRegistered(kService).value();
}

void LinuxScreenSaver::simulateUserActivity() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("SimulateUserActivity"));
    call.setAutoStartService(false);  // never start a screen saver just to wake it
    bus().send(call);
}

X11Display LinuxScreenSaver::connection() {
    return sharedDisplay_ ? X11Display::borrowing(sharedDisplay_) : X11Display(x11Name_);
}

std::vector<int> LinuxScreenSaver::runningSavers() {
    std::vector<int> savers;
    if (X11Display x = connection(); x.isOpen() && x.saverOn()) savers.push_back(XServer);
    if (desktopServicePresent()) savers.push_back(Desktop);
    return savers;
}

void LinuxScreenSaver::closeSaver(int saver) {
    if (saver == XServer) connection().resetSaver();
    if (saver == Desktop) simulateUserActivity();
}

void LinuxScreenSaver::displayRequired() {
    if (X11Display x = connection(); x.isOpen()) {
        // Restarts the idle time once. A running saver was ended (and waited for) before this; here the
        // request only needs to go out, which spares a round trip to the X server on every server text.
        x.resetSaver(false);
        x.forceDisplayOn();
    } else if (desktopServicePresent()) {
        simulateUserActivity();  // a Wayland desktop wakes its outputs on user activity
    }
}

}  // namespace tarvik
