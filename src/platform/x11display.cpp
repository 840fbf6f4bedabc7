#include "platform/x11display.h"

// Xlib last: its macros (None, Bool, KeyPress, ...) must not reach other headers.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace tarvik {
namespace {

Display* dpy(void* p) {
    return static_cast<Display*>(p);
}

}  // namespace

X11Display::X11Display(const std::string& name) {
    if (!name.empty()) display_ = XOpenDisplay(name.c_str());
}

X11Display X11Display::borrowing(void* display) {
    X11Display x;
    x.display_ = display;
    x.owned_ = false;
    return x;
}

X11Display::~X11Display() {
    if (display_ && owned_) XCloseDisplay(dpy(display_));
}

bool X11Display::saverOn() {
    if (!display_) return false;
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(dpy(display_), &event, &error)) return true;  // cannot tell: reset anyway
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return true;
    bool on = XScreenSaverQueryInfo(dpy(display_), DefaultRootWindow(dpy(display_)), info) &&
              info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

void X11Display::resetSaver(bool wait) {
    if (!display_) return;
    XResetScreenSaver(dpy(display_));
    if (wait)
        XSync(dpy(display_), False);
    else
        XFlush(dpy(display_));
}

bool X11Display::forceDisplayOn() {
    if (!display_) return false;
    int event = 0, error = 0;
    if (!DPMSQueryExtension(dpy(display_), &event, &error) || !DPMSCapable(dpy(display_))) return false;
    CARD16 level = 0;
    BOOL enabled = False;
    DPMSInfo(dpy(display_), &level, &enabled);
    if (level != DPMSModeOn) {
        DPMSForceLevel(dpy(display_), DPMSModeOn);
        XSync(dpy(display_), False);
    }
    return true;
}

}  // namespace tarvik
