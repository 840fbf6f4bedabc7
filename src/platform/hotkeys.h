#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/hotkey.h"

namespace tarvik {

// The panic key's back end for the desktop the program runs on: an X11 key grab on the xcb platform of an
// X server (not Xwayland), else one that cannot register (Wayland, offscreen).
std::unique_ptr<HotKeyPlatform> makeHotKeyPlatform();

// A desktop without global keys: registration always fails.
class NoHotKeys : public HotKeyPlatform {
public:
    bool listen() override { return true; }
    void stopListening() override {}
    bool registerKey(int) override { return false; }
    void unregisterKey() override {}
};

// The global key on X11: a passive grab of the function key on the root window of Qt's own X connection,
// without modifiers and with every combination of the lock modifiers (Caps Lock, Num Lock, Scroll Lock),
// so the key works whatever lock is on. The grab does not report the key to the program's own windows
// (owner events off): it comes to the native event filter on the window thread in every case. The grab is
// released by unregisterKey and at the latest when this object goes, which must be before the
// application (and with it the X connection) ends.
class X11HotKeys : public HotKeyPlatform, public QAbstractNativeEventFilter {
public:
    // `connection` is an xcb_connection_t*, kept opaque so that xcb stays out of Qt code.
    X11HotKeys(void* connection, std::uint32_t root);
    ~X11HotKeys() override;

    bool listen() override;
    void stopListening() override;
    bool registerKey(int n) override;
    void unregisterKey() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        std::uint8_t keycode;
        std::uint16_t modifiers;
    };
    std::vector<std::uint8_t> keycodesOf(std::uint32_t keysym);
    std::uint16_t modifierOf(std::uint32_t keysym);
    void ungrab();

    void* connection_;
    std::uint32_t root_;
    bool filtering_ = false;
    std::vector<Grab> grabs_;
    std::vector<std::uint8_t> keycodes_;
};

}  // namespace tarvik
