#pragma once

// What the X server itself says about a window, read with Xlib beside Qt (so the tests do not take Qt's
// word for where its window is), and the requests a user's drag makes of the window manager.

#include <string>

namespace tarvik::test {

// Why the tests cannot run on a display with a window manager; empty when they can (set by x11_main.cpp).
extern std::string x11Unavailable;

// True once a window manager has announced itself on `display` (_NET_SUPPORTING_WM_CHECK) and listed what
// it supports (_NET_SUPPORTED), waiting up to 5 s.
bool waitForWindowManager(const std::string& display);

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// Where a top-level window is on the screen: its own (inner) rectangle and the frame the window manager
// put around it (from the _NET_FRAME_EXTENTS it published). `framed` is false until the window is mapped
// and the window manager has published its frame.
struct WindowPlace {
    bool framed = false;
    ScreenRect inner;
    ScreenRect frame;
    int titleHeight = 0;  // the frame's top extent
};
WindowPlace windowPlace(unsigned long window);

// Asks the window manager to move the window's frame to (x, y), as a drag of its title bar would
// (_NET_MOVERESIZE_WINDOW with north-west gravity).
void moveFrameTo(unsigned long window, int x, int y);

// Whether the window asks for the user's attention as the X server holds it now: the window manager lists
// _NET_WM_STATE_DEMANDS_ATTENTION in the window's _NET_WM_STATE, or its WM_HINTS carry the urgency hint.
bool demandsAttention(unsigned long window);

}  // namespace tarvik::test
