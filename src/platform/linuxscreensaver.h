#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

#include "platform/x11display.h"
#include "core/screenwake.h"

namespace tarvik {

// The screen savers of a Linux desktop: the X server's own (reset through Xlib, the monitor woken through
// DPMS) and the desktop's screen-saver service on the session bus (org.freedesktop.ScreenSaver), which is
// told that the user is active. Neither unlocks a locked session. Messages to the bus do not wait for an
// answer, so a slow or absent desktop never holds up the window thread.
class LinuxScreenSaver : public ScreenSaverPlatform {
public:
    enum Saver { XServer = 1, Desktop = 2 };

    // The display named in DISPLAY (through Qt's own connection on the X11 platform) and the session bus,
    // reached at the first check: connecting to it at start-up held back the main window by several ms.
    LinuxScreenSaver();
    LinuxScreenSaver(const QString& x11Display, const QDBusConnection& bus);

    std::vector<int> runningSavers() override;
    void closeSaver(int saver) override;
    void displayRequired() override;

private:
    bool desktopServicePresent();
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
};

}  // namespace tarvik
