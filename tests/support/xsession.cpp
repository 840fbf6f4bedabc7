/*
 * Starts or joins an X desktop and plays other X clients on it. The starting constructor runs
 * Xvfb, learns the display number from its output, starts openbox there and polls the root window
 * until the window manager is usable; only then is ok_ set. State queries open a short-lived xcb
 * connection, while ForeignWindow and ForeignKeyGrab keep theirs for life, because the server
 * drops a client's windows and grabs when it disconnects.
 */
#include "support/xsession.h"

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdlib>
#include <cstring>

namespace tarvik::test {
namespace {

xcb_connection_t* xcb(void* c) {
    return static_cast<xcb_connection_t*>(c);
}

// Creates the atom if the server does not know the name yet (the 0 is only_if_exists);
// XCB_ATOM_NONE when no reply comes. xcb replies are malloc'ed, so the caller frees them.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// A window property holding one window (_NET_ACTIVE_WINDOW, _NET_SUPPORTING_WM_CHECK), or 0.
std::uint32_t windowProperty(xcb_connection_t* c, xcb_window_t w, const char* name) {
    auto* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(c, name), XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::uint32_t value = 0;
    // A property that is not set still gives a reply, but with length 0, so the size is checked
    // before four bytes are copied.
    if (r && xcb_get_property_value_length(r) >= 4) std::memcpy(&value, xcb_get_property_value(r), 4);
    std::free(r);
    return value;
}

// How many atoms the root window's _NET_SUPPORTED lists.
int supportedCount(xcb_connection_t* c, xcb_window_t root) {
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 1024), nullptr);
    // The length is in bytes and an atom takes four, so 240 bytes are 60 atoms. The request reads
    // at most 1024 of them.
    const int n = r ? xcb_get_property_value_length(r) / 4 : 0;
    std::free(r);
    return n;
}

// The root of the first screen. The connection must be free of errors: callers check that first.
xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

std::uint8_t keycodeOf(xcb_connection_t* c, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* r =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    if (!r) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    std::uint8_t code = 0;
    // The reply is one flat table with a row of keysyms_per_keycode entries for each keycode. With
    // min_keycode 8 and 7 entries per row, a match at index 14 is row 2, keycode 10. The first
    // matching keycode ends the search; 0 can mean "not found" because X keycodes start at 8.
    for (int i = 0; i < count && !code; ++i)
        for (int j = 0; j < r->keysyms_per_keycode; ++j)
            if (syms[i * r->keysyms_per_keycode + j] == keysym)
                code = static_cast<std::uint8_t>(setup->min_keycode + i);
    std::free(r);
    return code;
}

}  // namespace

XSession::XSession() {
    xvfb_ = std::make_unique<QProcess>();
    // With -displayfd 1 the server picks a free display and writes its number to standard output
    // once it is ready, so the first readable output also tells that clients can connect.
    xvfb_->start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x1024x24")});
    if (!xvfb_->waitForStarted(5000) || !xvfb_->waitForReadyRead(10000)) {
        error_ = QStringLiteral("Xvfb did not start");
        return;
    }
    // The output "99" and a newline become ":99".
    display_ = QStringLiteral(":") + QString::fromLatin1(xvfb_->readLine()).trimmed();

    wm_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    wm_->setProcessEnvironment(env);
    wm_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wm_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!wm_->waitForStarted(5000) || !waitForWindowManager(10000)) {
        error_ = QStringLiteral("openbox did not start on ") + display_;
        return;
    }
    ok_ = true;
}

// Connects only to learn whether the display answers. xvfb_ and wm_ stay null, so the destructor
// leaves the desktop running.
XSession::XSession(const QString& display) : display_(display) {
    xcb_connection_t* c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
    ok_ = !xcb_connection_has_error(c);
    if (!ok_) error_ = QStringLiteral("cannot connect to ") + display_;
    // xcb_connect returns an object even on failure, and that one must be released too.
    xcb_disconnect(c);
}

XSession::~XSession() {
    // The window manager goes first, while its server is still there. Each process gets three
    // seconds to end before it is killed.
    for (auto* p : {wm_.get(), xvfb_.get()}) {
        if (!p || p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(3000)) p->kill();
        p->waitForFinished(3000);
    }
}

// openbox announces itself on the root window once it manages the screen, and then what it supports; a
// program that starts before the second would think the window manager cannot activate windows.
bool XSession::waitForWindowManager(int timeoutMs) {
    xcb_connection_t* c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
    bool found = false;
    QElapsedTimer t;
    t.start();
    // A broken connection ends the wait at once instead of using up the timeout.
    while (!xcb_connection_has_error(c) && t.elapsed() < timeoutMs) {
        if (windowProperty(c, rootOf(c), "_NET_SUPPORTING_WM_CHECK") && supportedCount(c, rootOf(c)) > 0) {
            found = true;
            break;
        }
        QThread::msleep(20);
    }
    xcb_disconnect(c);
    return found;
}

QString XSession::xdotool(const QStringList& args, int timeoutMs) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    // Also false when xdotool could not be started, so that case gives an empty string as well.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

std::uint32_t XSession::activeWindow() const {
    xcb_connection_t* c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
    std::uint32_t w = xcb_connection_has_error(c) ? 0 : windowProperty(c, rootOf(c), "_NET_ACTIVE_WINDOW");
    xcb_disconnect(c);
    return w;
}

ForeignWindow::ForeignWindow(const QString& display, const QString& title) {
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    // Stored before the error check, so the destructor releases a failed connection too; window_
    // then stays 0.
    connection_ = c;
    if (xcb_connection_has_error(c)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window_ = xcb_generate_id(c);
    // The values must follow the order of the mask bits: back pixel before event mask.
    const std::uint32_t values[] = {screen->white_pixel,
                                    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, 100, 100, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const QByteArray name = title.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(name.size()), name.constData());
    xcb_map_window(c, window_);
    // xcb buffers requests and nothing here waits for a reply, so without the flush the window
    // might never appear.
    xcb_flush(c);
}

ForeignWindow::~ForeignWindow() {
    if (connection_) xcb_disconnect(xcb(connection_));
}

ForeignKeyGrab::ForeignKeyGrab(const QString& display, std::uint32_t keysym) {
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    connection_ = c;
    if (xcb_connection_has_error(c)) return;
    root_ = rootOf(c);
    keycode_ = keycodeOf(c, keysym);
    if (!keycode_) return;
    // The checked request waits for the server's verdict: a null error means the grab was made,
    // while a key another client already holds gives an access error.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_grab_key_checked(c, 0, root_, 0, keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    held_ = error == nullptr;
    std::free(error);
}

ForeignKeyGrab::~ForeignKeyGrab() {
    if (!connection_) return;
    if (held_) xcb_ungrab_key(xcb(connection_), keycode_, root_, 0);
    xcb_disconnect(xcb(connection_));
}

}  // namespace tarvik::test
