#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/eventlog.h"
#include "core/hotkey.h"
#include "core/settings.h"
#include "core/timer.h"

namespace tarvik {

// What the panic key's action and its registration reach of the rest of the program.
class PanicKeyHost {
public:
    virtual ~PanicKeyHost() = default;
    virtual void restoreFromMinimised() = 0;  // to the main window's last normal or maximised state
    virtual void CancelScreenSaver() = 0;
    virtual bool ownWindowInFront() = 0;  // one of the program's windows is the active one
    virtual void bringMainWindowToFront() = 0;
    virtual void Emergency() = 0;
    virtual void setEmergencyCaption(const std::string& caption) = 0;  // toolbar button 1
};

// The panic hot key: when [EMERGENCY] UsePanicKey is on, function key [EMERGENCY] Key (F1..F12, F7 for
// any other value) raises the emergency from any application. The action runs from the one-shot Timer9,
// not inside the key event, so it runs from the normal event loop.
class PanicKey {
public:
    PanicKey(Settings& settings, EventLog& log, HotKeyPlatform& platform, Timer& timer9, PanicKeyHost& host);
    ~PanicKey();
    PanicKey(const PanicKey&) = delete;
    PanicKey& operator=(const PanicKey&) = delete;

    // At start-up and after the Options dialog's OK: drops the key, claims it again while UsePanicKey is
    // on, and names it in toolbar button 1's caption.
    void InitHook();
    // Drops the key and stops listening (also at the main window's unload).
    void removeHook();

    // One press or release of the key from the platform. A press re-arms Timer9 unless it is the key's
    // auto-repeat: a held key counts once.
    void keyEvent(bool pressed, std::uint32_t timeMs);
    // Timer9's tick: brings the main window up and to the front and runs the emergency command.
    void Timer9_Timer();

    // "Emergency", or "Emergency (F7)" while key 7 is registered.
    static std::string buttonCaption(bool registered, int panicKey);

    bool hotKeyRegistered = false;  // the last registration succeeded
    bool listening = false;         // the key events are taken (the window's subclass)

private:
    void installHook();
    void registerPanicKey();
    void unregisterPanicKey();
    bool isRepeat(bool pressed, std::uint32_t timeMs);

    Settings& settings_;
    EventLog& log_;
    HotKeyPlatform& platform_;
    Timer& timer9_;
    PanicKeyHost& host_;

    // Auto-repeat detection.
    bool keyDown_ = false;
    std::uint32_t lastPress_ = 0;  // time of the last press or repeat while down
    bool released_ = false;
    std::uint32_t lastRelease_ = 0;
};

}  // namespace tarvik
