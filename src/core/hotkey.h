#pragma once

#include <cstdint>
#include <functional>

namespace tarvik {

// The desktop's system-wide hot key: one function key without modifier keys, pressed in any application,
// reported on the window thread.
class HotKeyPlatform {
public:
    virtual ~HotKeyPlatform() = default;
    // Starts taking the desktop's key events for this program; false when it cannot.
    virtual bool listen() = 0;
    virtual void stopListening() = 0;
    // Claims function key F`n` (1..12) for this program; false when it cannot (another program holds the
    // key, or the desktop has no global keys).
    virtual bool registerKey(int n) = 0;
    virtual void unregisterKey() = 0;

    // Every press and release of the claimed key, with the desktop's event time in milliseconds. A held
    // key may repeat, as presses alone or as release-press pairs that carry the same time.
    std::function<void(bool pressed, std::uint32_t timeMs)> onKey;
};

}  // namespace tarvik
