#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>
#include <optional>

#include "platform/x11display.h"
#include "core/screenwake.h"

class QDBusServiceWatcher;

namespace tarvik {

// The screen savers of a Linux desktop: the X server's own (reset through Xlib, the monitor woken through
// DPMS) and the desktop's screen-saver service on the session bus (org.freedesktop.ScreenSaver), which is
// told that the user is active. Neither unlocks a locked session. Nothing on the bus is waited for, so a
// slow, hung or absent desktop never holds up the window thread: whether the service is there is asked once
// without waiting and then followed by the bus's owner-change signals, and the messages to it expect no
// answer.
class LinuxScreenSaver : public ScreenSaverPlatform {
public:
    enum Saver { XServer = 1, Desktop = 2 };

    // The display named in DISPLAY (through Qt's own connection on the X11 platform) and the session bus,
    // reached at the first check: connecting to it at start-up held back the main window by several ms.
    LinuxScreenSaver();
    LinuxScreenSaver(const QString& x11Display, const QDBusConnection& bus);
    ~LinuxScreenSaver() override;

    // The desktop's service counts as running until the bus has said it is absent (telling an absent
    // service of user activity costs nothing).
    std::vector<int> runningSavers() override;
    void closeSaver(int saver) override;
    void displayRequired() override;

private:
    enum class Presence { Unknown, Present, Absent };
    bool desktopServiceMayRun();
    QDBusConnection& bus();
    void simulateUserActivity();
    // The connection for one step: the window system's own when it is this display, else a fresh one.
    X11Display connection();

    // On Qt's X11 platform the steps use Qt's own connection to that display (no connection set up per
    // text message; Qt ends the program anyway when its X server goes away). Otherwise a connection is
    // opened for each step and closed again: one kept open would end the program through Xlib's fatal I/O
    // error if the X server went away in between.
    std::string x11Name_;
    void* sharedDisplay_ = nullptr;  // Display* of Qt's X11 platform, or nullptr
    std::optional<QDBusConnection> bus_;  // the session bus once asked for
    std::unique_ptr<QDBusServiceWatcher> watcher_;  // follows the desktop service from the first check on
    Presence desktop_ = Presence::Unknown;
};

}  // namespace tarvik
