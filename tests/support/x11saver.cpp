/*
 * Turns the X server's screen saver on over an Xlib connection and reads its state through the
 * screen saver extension; with no connection, isOn() is false.
 */
#include "support/x11saver.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace tarvik::test {

ForcedX11Saver::ForcedX11Saver(const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    if (!d) return;
    display_ = d;
    XForceScreenSaver(d, ScreenSaverActive);
    // Xlib only queues the request; this round trip makes the server handle it before the
    // constructor returns.
    XSync(d, False);
}

ForcedX11Saver::~ForcedX11Saver() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool ForcedX11Saver::isOn() {
    auto* d = static_cast<Display*>(display_);
    if (!d) return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    bool on = XScreenSaverQueryInfo(d, DefaultRootWindow(d), info) && info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

}  // namespace tarvik::test
