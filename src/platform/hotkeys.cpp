#include "platform/hotkeys.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tarvik {
namespace {

xcb_connection_t* xcb(void* c) {
    return static_cast<xcb_connection_t*>(c);
}

constexpr std::uint32_t kKeysymF1 = 0xFFBE;  // F2 ... F12 follow
constexpr std::uint32_t kKeysymNumLock = 0xFF7F;
constexpr std::uint32_t kKeysymScrollLock = 0xFF14;

// An X server of a Wayland desktop reaches only the X programs' own windows: no global key there.
bool isXwayland(xcb_connection_t* c) {
    const char name[] = "XWAYLAND";
    auto* reply = xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

}  // namespace

std::unique_ptr<HotKeyPlatform> makeHotKeyPlatform() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t* c = x11->connection();
            if (c && !xcb_connection_has_error(c) && !isXwayland(c)) {
                const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
                if (screen) return std::make_unique<X11HotKeys>(c, screen->root);
            }
        }
    }
    return std::make_unique<NoHotKeys>();
}

X11HotKeys::X11HotKeys(void* connection, std::uint32_t root) : connection_(connection), root_(root) {}

X11HotKeys::~X11HotKeys() {
    ungrab();
    stopListening();
}

bool X11HotKeys::listen() {
    if (!filtering_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filtering_ = true;
    }
    return filtering_;
}

void X11HotKeys::stopListening() {
    if (filtering_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    filtering_ = false;
}

// Every keycode whose symbols include `keysym`.
std::vector<std::uint8_t> X11HotKeys::keycodesOf(std::uint32_t keysym) {
    std::vector<std::uint8_t> out;
    const xcb_setup_t* setup = xcb_get_setup(xcb(connection_));
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        xcb(connection_), xcb_get_keyboard_mapping(xcb(connection_), setup->min_keycode, count), nullptr);
    if (!reply) return out;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
    for (int i = 0; perCode > 0 && i < count && (i + 1) * perCode <= total; ++i)
        for (int j = 0; j < perCode; ++j)
            if (syms[i * perCode + j] == keysym) {
                out.push_back(static_cast<std::uint8_t>(first + i));
                break;
            }
    std::free(reply);
    return out;
}

// The modifier bit that a lock key sets, or 0 when it sets none.
std::uint16_t X11HotKeys::modifierOf(std::uint32_t keysym) {
    const std::vector<std::uint8_t> codes = keycodesOf(keysym);
    if (codes.empty()) return 0;
    auto* reply =
        xcb_get_modifier_mapping_reply(xcb(connection_), xcb_get_modifier_mapping(xcb(connection_)), nullptr);
    if (!reply) return 0;
    std::uint16_t mask = 0;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod)
        for (int k = 0; k < perModifier; ++k) {
            const xcb_keycode_t code = map[mod * perModifier + k];
            if (code && std::find(codes.begin(), codes.end(), code) != codes.end()) mask |= 1u << mod;
        }
    std::free(reply);
    return mask;
}

bool X11HotKeys::registerKey(int n) {
    ungrab();
    if (n < 1 || n > 12) return false;
    xcb_connection_t* c = xcb(connection_);
    keycodes_ = keycodesOf(kKeysymF1 + static_cast<std::uint32_t>(n - 1));
    if (keycodes_.empty()) return false;

    // Every combination of the lock modifiers, each counted once.
    std::vector<std::uint16_t> combos{0};
    for (std::uint16_t lock :
         {std::uint16_t(XCB_MOD_MASK_LOCK), modifierOf(kKeysymNumLock), modifierOf(kKeysymScrollLock)}) {
        if (!lock || std::any_of(combos.begin(), combos.end(), [&](std::uint16_t m) { return m & lock; }))
            continue;
        const std::size_t size = combos.size();
        for (std::size_t i = 0; i < size; ++i)
            combos.push_back(combos[i] | lock);
    }

    std::vector<std::pair<Grab, xcb_void_cookie_t>> pending;
    for (std::uint8_t code : keycodes_)
        for (std::uint16_t mods : combos)
            pending.push_back(
                {Grab{code, mods},
                 xcb_grab_key_checked(c, 0, root_, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
    // A key that another client holds fails with BadAccess: then none of ours is kept.
    bool ok = true;
    for (auto& [grab, cookie] : pending) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            ok = false;
        } else {
            grabs_.push_back(grab);
        }
    }
    if (!ok) ungrab();
    return ok;
}

void X11HotKeys::unregisterKey() {
    ungrab();
}

void X11HotKeys::ungrab() {
    if (grabs_.empty()) return;
    xcb_connection_t* c = xcb(connection_);
    for (const Grab& g : grabs_)
        xcb_ungrab_key(c, g.keycode, root_, g.modifiers);
    grabs_.clear();
    xcb_flush(c);
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (grabs_.empty() || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Press and release share their layout.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->event != root_ || std::find(keycodes_.begin(), keycodes_.end(), key->detail) == keycodes_.end())
        return false;
    if (onKey) onKey(type == XCB_KEY_PRESS, key->time);
    return true;
}

}  // namespace tarvik
