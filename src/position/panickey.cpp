#include "position/panickey.h"

#include "core/guard.h"

namespace tarvik {

namespace {
constexpr int kDefaultKey = 7;  // F7
// A press while the key is down counts as a new press only after this long without any event: a
// release that never came must not leave the key dead.
constexpr std::uint32_t kRepeatGapMs = 1000;
}  // namespace

PanicKey::PanicKey(Settings& settings, EventLog& log, HotKeyPlatform& platform, Timer& timer9,
                   PanicKeyHost& host)
    : settings_(settings), log_(log), platform_(platform), timer9_(timer9), host_(host) {
    platform_.onKey = [this](bool pressed, std::uint32_t timeMs) { keyEvent(pressed, timeMs); };
    timer9_.onTimeout = [this] { Timer9_Timer(); };
}

PanicKey::~PanicKey() {
    platform_.onKey = nullptr;
    timer9_.onTimeout = nullptr;
}

std::string PanicKey::buttonCaption(bool registered, int panicKey) {
    return registered ? "Emergency (F" + std::to_string(panicKey) + ")" : "Emergency";
}

void PanicKey::InitHook() {
    silently([&] { removeHook(); });
    silently([&] {
        if (settings_.usePanicKey) installHook();
    });
    silently(
        [&] { host_.setEmergencyCaption(buttonCaption(hotKeyRegistered && listening, settings_.panicKey)); });
}

void PanicKey::installHook() {
    silently([&] { listening = platform_.listen(); });
    silently([&] { registerPanicKey(); });
}

void PanicKey::removeHook() {
    silently([&] { unregisterPanicKey(); });
    silently([&] {
        if (listening) platform_.stopListening();
        listening = false;
    });
    keyDown_ = released_ = false;
}

void PanicKey::registerPanicKey() {
    if (settings_.panicKey < 1 || settings_.panicKey > 12) settings_.panicKey = kDefaultKey;
    if (platform_.registerKey(settings_.panicKey)) {
        hotKeyRegistered = true;
    } else {
        log_.addText1("<WARNING> Could not register Hotkey");
        hotKeyRegistered = false;
    }
}

void PanicKey::unregisterPanicKey() {
    if (hotKeyRegistered) platform_.unregisterKey();
    hotKeyRegistered = false;
}

// A held key repeats, depending on the desktop, as further presses while the key is down, or as release
// and press pairs that carry the same time. Neither is a new press.
bool PanicKey::isRepeat(bool pressed, std::uint32_t timeMs) {
    if (!pressed) {
        keyDown_ = false;
        released_ = true;
        lastRelease_ = timeMs;
        return true;
    }
    const bool repeat = (keyDown_ && timeMs - lastPress_ < kRepeatGapMs) ||
                        (!keyDown_ && released_ && timeMs == lastRelease_);
    keyDown_ = true;
    lastPress_ = timeMs;
    return repeat;
}

void PanicKey::keyEvent(bool pressed, std::uint32_t timeMs) {
    if (isRepeat(pressed, timeMs)) return;
    // Re-armed, not queued: a second press before the timer runs is the same press.
    silently([&] {
        timer9_.stop();
        timer9_.setInterval(1);
        timer9_.start();
    });
}

void PanicKey::Timer9_Timer() {
    silently([&] { host_.restoreFromMinimised(); });
    silently([&] { host_.CancelScreenSaver(); });
    silently([&] {
        if (!host_.ownWindowInFront()) host_.bringMainWindowToFront();
    });
    silently([&] { host_.Emergency(); });
    silently([&] { timer9_.stop(); });
}

}  // namespace tarvik
