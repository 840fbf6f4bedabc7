#pragma once

#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "core/eventlog.h"
#include "core/settings.h"
#include "position/emergencystate.h"
#include "position/reportqueue.h"
#include "core/gpsfix.h"

namespace tarvik {

// What the emergency trigger changes on screen: the check mark of the menu item emgChoice, toolbar button 1
// (its pressed state and its image), the event log's colours, and the countdown window frmWarning.
class EmergencyView {
public:
    static constexpr int kImageActive = 12;
    static constexpr int kImageNormal = 13;

    virtual ~EmergencyView() = default;
    virtual void setMenuChecked(bool on) = 0;
    virtual void setButton(bool pressed, int image) = 0;
    virtual void setLogColours(bool alarm) = 0;  // yellow text on red, or black on white
    // Shows the countdown window modally over the main window; returns once it has closed. The window
    // forwards its load, ticks, buttons and unload to the trigger (countdownLoad ... countdownUnload).
    virtual void showCountdown() = 0;
    // Closes the open countdown window from inside its modal loop; its unload runs before this returns.
    virtual void closeCountdown() = 0;
    // Flashes the main window's caption once (each countdown tick).
    virtual void flashMainWindow() = 0;
};

// The emergency notices go where the reports go.
using EmergencyMessages = ReportQueue;

// What one tick of the countdown window shows.
struct CountdownStep {
    std::string caption;  // the window's new caption; empty: unchanged
    std::string label;    // the new text of the big label; empty: unchanged
    bool fired = false;   // the emergency went on: the window closes
};

// The emergency trigger: the command `Emergency` (menu item, toolbar button 1 and panic key) toggles the
// emergency, at once or after a countdown in which it can still be cancelled, and tells the server when
// [EMERGENCY] SendPanic is on. States: Off, Pending (countdown window open), Active.
class EmergencyTrigger {
public:
    static constexpr std::int32_t kMaxDelay = 999;  // seconds, the most the dialogs accept

    EmergencyTrigger(EmergencyState& state, const Settings& settings, const GpsFix& currentFix, EventLog& log,
                     Beeper& beeper, EmergencyView& view, EmergencyMessages& messages)
        : state_(state),
          settings_(settings),
          fix_(currentFix),
          log_(log),
          beeper_(beeper),
          view_(view),
          messages_(messages) {}

    // Active: off. Pending: the countdown is cancelled. Off: the countdown window opens (and this returns
    // once it has closed), or with no delay the emergency goes on at once.
    void Emergency();

    // The countdown window's life: its load, every tick of its 500 ms timer (the first at once), its
    // "Trigger Now" button and its unload (Close, Esc, the close box, or the command while it is open).
    void countdownLoad();
    CountdownStep countdownTick();
    CountdownStep triggerNow();
    void countdownUnload();

    // The countdown in seconds for a [EMERGENCY] Delay as read from the settings file: brought into
    // 0..999, the range the dialogs accept (a negative delay would open a window that never fires).
    static std::int32_t delaySeconds(std::int32_t emgDelay);

    std::int32_t ticksLeft = 0;  // half-second ticks before the countdown fires

    static constexpr const char* kOnText = "Emergency Trigger On";
    static constexpr const char* kOffText = "Emergency Trigger Off";

private:
    void fire();
    void queue(const std::string& text);

    EmergencyState& state_;
    const Settings& settings_;
    const GpsFix& fix_;
    EventLog& log_;
    Beeper& beeper_;
    EmergencyView& view_;
    EmergencyMessages& messages_;
};

}  // namespace tarvik
