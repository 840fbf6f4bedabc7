/*
 * Asks the X server about a window through Xlib and sends the window manager a move request.
 * windowPlace, moveFrameTo and demandsAttention each open their own connection to the display in
 * DISPLAY, so that variable must be set before they are called; waitForWindowManager takes the
 * display's name instead. Without a connection they return a default place, do nothing or return
 * false. A move is only requested here, so a caller has to wait before reading the new place.
 */
#include "x11/x11display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tarvik::test {
namespace {

// A connection of its own for each question: nothing is cached between the tests' steps.
struct Connection {
    Display* d = XOpenDisplay(nullptr);
    ~Connection() {
        if (d) XCloseDisplay(d);
    }
};

// Reads at most 16 items of a property. The result is empty when the property is missing, has
// another type or is not in 32-bit format, so callers need only check the size.
std::vector<long> cardinals(Display* d, Window w, const char* name, Atom type) {
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 16, False, type, &actualType, &format,
                           &count, &after, &data) == Success &&
        data && actualType == type && format == 32) {
        // Xlib hands over format 32 items as an array of long, even where long has 64 bits;
        // reading them as int would give wrong values there.
        const long* values = reinterpret_cast<const long*>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace

bool waitForWindowManager(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool found = false;
    for (int i = 0; i < 250 && !found; ++i) {
        // openbox announces itself first and then what it supports; Qt, started in between, would think the
        // window manager cannot activate windows.
        found = !cardinals(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty() &&
                !cardinals(d, DefaultRootWindow(d), "_NET_SUPPORTED", XA_ATOM).empty();
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(d);
    return found;
}

WindowPlace windowPlace(unsigned long window) {
    WindowPlace place;
    Connection c;
    if (!c.d) return place;
    XWindowAttributes a;
    if (!XGetWindowAttributes(c.d, window, &a) || a.map_state != IsViewable) return place;
    int x = 0, y = 0;
    Window child;
    // The attributes' x and y are relative to the parent, which may be the window manager's frame,
    // so the window's own origin is translated to root coordinates.
    XTranslateCoordinates(c.d, window, DefaultRootWindow(c.d), 0, 0, &x, &y, &child);
    place.inner = {x, y, a.width, a.height};
    const std::vector<long> extents = cardinals(c.d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (extents.size() != 4) return place;  // left, right, top, bottom
    // With the inner window at (101, 120), 800 by 600, and extents 1, 1, 20, 5, the frame is at
    // (100, 100), 802 by 625.
    place.frame = {x - int(extents[0]), y - int(extents[2]), a.width + int(extents[0] + extents[1]),
                   a.height + int(extents[2] + extents[3])};
    place.titleHeight = int(extents[2]);
    place.framed = true;
    return place;
}

void moveFrameTo(unsigned long window, int x, int y) {
    Connection c;
    if (!c.d) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(c.d, "_NET_MOVERESIZE_WINDOW", False);
    e.xclient.format = 32;
    // North-west gravity (1), x and y given (bits 8, 9), asked for by a pager or the user (source 2).
    e.xclient.data.l[0] = 1 | 1 << 8 | 1 << 9 | 2 << 12;
    e.xclient.data.l[1] = x;
    e.xclient.data.l[2] = y;
    // Sent to the root window with the substructure masks, the event reaches the window manager,
    // which listens there, and not the window's own client.
    XSendEvent(c.d, DefaultRootWindow(c.d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(c.d);
}

bool demandsAttention(unsigned long window) {
    Connection c;
    if (!c.d) return false;
    const Atom wanted = XInternAtom(c.d, "_NET_WM_STATE_DEMANDS_ATTENTION", False);
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool demands = false;
    if (XGetWindowProperty(c.d, window, XInternAtom(c.d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &actualType, &format, &count, &after, &data) == Success &&
        data && actualType == XA_ATOM && format == 32) {
        const long* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            demands = demands || Atom(atoms[i]) == wanted;
    }
    if (data) XFree(data);
    if (XWMHints* hints = XGetWMHints(c.d, window)) {
        demands = demands || (hints->flags & XUrgencyHint);
        XFree(hints);
    }
    return demands;
}

}  // namespace tarvik::test
