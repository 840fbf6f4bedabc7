#include "platform/linuxscreensaver.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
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

LinuxScreenSaver::~LinuxScreenSaver() = default;

QDBusConnection& LinuxScreenSaver::bus() {
    if (!bus_) bus_ = QDBusConnection::sessionBus();
    return *bus_;
}

bool LinuxScreenSaver::desktopServiceMayRun() {
    QDBusConnection& b = bus();
    if (!b.isConnected()) return false;
    if (!watcher_) {
        // The owner changes from now on, and the owner now: both arrive later on the event loop. The match
        // for the changes goes out first, so no change between the two is missed.
        watcher_ =
            std::make_unique<QDBusServiceWatcher>(kService, b, QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, watcher_.get(),
                         [this](const QString&, const QString&, const QString& newOwner) {
                             desktop_ = newOwner.isEmpty() ? Presence::Absent : Presence::Present;
                         });
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << kService;
        auto* answer = new QDBusPendingCallWatcher(b.asyncCall(ask), watcher_.get());
        QObject::connect(answer, &QDBusPendingCallWatcher::finished, watcher_.get(),
                         [this](QDBusPendingCallWatcher* call) {
                             QDBusPendingReply<bool> reply = *call;
                             if (!reply.isError() && desktop_ == Presence::Unknown)
                                 desktop_ = reply.value() ? Presence::Present : Presence::Absent;
                             call->deleteLater();
                         });
    }
    return desktop_ != Presence::Absent;
}

void LinuxScreenSaver::simulateUserActivity() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("SimulateUserActivity"));
    call.setAutoStartService(false);  // never start a screen saver just to wake it
    bus().send(call);                 // no answer expected
}

X11Display LinuxScreenSaver::connection() {
    return sharedDisplay_ ? X11Display::borrowing(sharedDisplay_) : X11Display(x11Name_);
}

std::vector<int> LinuxScreenSaver::runningSavers() {
    std::vector<int> savers;
    if (X11Display x = connection(); x.isOpen() && x.saverOn()) savers.push_back(XServer);
    if (desktopServiceMayRun()) savers.push_back(Desktop);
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
    } else if (desktopServiceMayRun()) {
        simulateUserActivity();  // a Wayland desktop wakes its outputs on user activity
    }
}

}  // namespace tarvik
