#pragma once

class QWindow;

namespace tarvik {

// Asks the window manager for the user's attention to `window` (on X11 the _NET_WM_STATE_DEMANDS_ATTENTION
// state), with no time limit: Qt takes the request back when the window becomes active. The request goes
// out at once: Qt leaves it in the buffer of its connection to the X server, where on a window with nothing
// else to draw it would wait for whatever traffic comes next, seconds or minutes later.
void requestAttention(QWindow* window);

}  // namespace tarvik
