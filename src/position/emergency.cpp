#include "position/emergency.h"

#include <algorithm>

#include "core/guard.h"

namespace tarvik {

namespace {
constexpr std::int32_t kNoticeType = 254;  // a text message ...
constexpr std::int32_t kNoticeEvent = 1;   // ... that is a notice, not typed by the driver
constexpr std::int32_t kNoticePriority = 3;
}  // namespace

std::int32_t EmergencyTrigger::delaySeconds(std::int32_t emgDelay) {
    return std::clamp(emgDelay, 0, kMaxDelay);
}

// Both messages are notices kept in the outbox until the server has them; once delivered the text shows in
// the message view as a sent message.
void EmergencyTrigger::queue(const std::string& text) {
    log_.addText1("<BUFFER> " + text);
    messages_.formBlock(kNoticeType, kNoticeEvent, toBytes(text), 0, kNoticePriority, fix_, true, text);
}

void EmergencyTrigger::Emergency() {
    // Every step on its own: a failing step is logged and the next one runs.
    auto step = [this](auto&& fn) { guarded(log_, "Emergency", fn); };

    if (state_.emgActive) {  // switch off
        step([&] {
            state_.emgActive = false;
            state_.emgPending = false;
        });
        step([&] { view_.setMenuChecked(false); });
        step([&] { view_.setButton(false, EmergencyView::kImageNormal); });
        step([&] { view_.setLogColours(false); });
        step([&] {
            if (settings_.sendPanic) queue(kOffText);
        });
    } else if (state_.emgPending) {  // cancel the countdown: its unload puts everything back to Off
        step([&] { view_.closeCountdown(); });
        step([&] { state_.emgPending = false; });
    } else if (delaySeconds(settings_.emgDelay) != 0) {  // start the countdown
        silently([&] { state_.emgPending = true; });
        silently([&] { view_.setButton(true, EmergencyView::kImageNormal); });
        silently([&] { view_.showCountdown(); });
    } else {  // switch on at once
        step([&] { state_.emgActive = true; });
        step([&] { view_.setMenuChecked(true); });
        step([&] { view_.setButton(true, EmergencyView::kImageActive); });
        step([&] {
            if (settings_.sendPanic) queue(kOnText);
        });
        step([&] { view_.setLogColours(true); });
    }
}

void EmergencyTrigger::countdownLoad() {
    silently([&] { beeper_.beep(Beep::Warning); });
    silently([&] { ticksLeft = delaySeconds(settings_.emgDelay) * 2; });
}

CountdownStep EmergencyTrigger::countdownTick() {
    CountdownStep out;
    silently([&] { view_.flashMainWindow(); });
    if (ticksLeft == 0) {
        fire();
        out.fired = true;
        return out;
    }
    if (ticksLeft < 0) return out;
    --ticksLeft;
    const std::int32_t n = ticksLeft / 2 + 1;
    if (n == 1) {
        out.caption = "Triggering in 1 second";
        out.label = "Emergency Trigger in 1 second";
    } else {
        out.caption = "Triggering in " + std::to_string(n) + " seconds";
        out.label = "Emergency Trigger in " + std::to_string(n) + " seconds";
    }
    return out;
}

CountdownStep EmergencyTrigger::triggerNow() {
    ticksLeft = 0;
    return countdownTick();
}

void EmergencyTrigger::fire() {
    silently([&] {
        state_.emgPending = false;
        state_.emgActive = true;
    });
    silently([&] { view_.setMenuChecked(true); });
    silently([&] { view_.setButton(true, EmergencyView::kImageActive); });
    silently([&] {
        if (settings_.sendPanic) queue(kOnText);
    });
    silently([&] { view_.setLogColours(true); });
}

void EmergencyTrigger::countdownUnload() {
    if (!state_.emgPending) return;  // fired: nothing to undo
    silently([&] { state_.emgPending = false; });
    silently([&] { view_.setMenuChecked(false); });
    silently([&] { view_.setButton(false, EmergencyView::kImageNormal); });
}

}  // namespace tarvik
