#pragma once

#include <string>

namespace tarvik {

// A connection of our own to an X display, for its screen saver and display power. Without a display
// (no DISPLAY, a display that refuses us, a Wayland-only session) every operation does nothing.
class X11Display {
public:
    explicit X11Display(const std::string& name);
    // Borrows a connection that someone else opened and closes (the window system's own); nullptr: none.
    static X11Display borrowing(void* display);
    X11Display(X11Display&& other) noexcept : display_(other.display_), owned_(other.owned_) {
        other.display_ = nullptr;
    }
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    // True when the X server's own screen saver is on now.
    bool saverOn();
    // Ends the X server's screen saver and restarts its idle time (like a key press would). With `wait`,
    // returns once the server has done it (a round trip); without, once the request is sent.
    void resetSaver(bool wait = true);
    // Switches the monitor back on when display power management has put it to sleep; false when the
    // server has no power management.
    bool forceDisplayOn();

private:
    X11Display() = default;

    void* display_ = nullptr;  // Display*, kept opaque so that Xlib's macros stay out of Qt code
    bool owned_ = true;        // closed with this object
};

}  // namespace tarvik
