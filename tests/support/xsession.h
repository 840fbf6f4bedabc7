#pragma once

// A desktop of its own for the tests that need a real X server and a window manager: Xvfb (with -noreset,
// so it survives its clients coming and going) on a free display, openbox on it, xdotool for synthetic
// input, and small X clients of the test's own (another program's window, another program's key grab).

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace tarvik::test {

class XSession {
public:
    // Starts the server and the window manager; ok() tells whether both run.
    XSession();
    // The desktop on `display` that someone else runs: only the helpers below.
    explicit XSession(const QString& display);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return ok_; }
    QString display() const { return display_; }  // ":N"
    QString error() const { return error_; }

    // Runs xdotool on this display; its standard output, trimmed (empty on failure).
    QString xdotool(const QStringList& args, int timeoutMs = 10000) const;
    // The window that the window manager has made the active one (0 for none).
    std::uint32_t activeWindow() const;

private:
    bool waitForWindowManager(int timeoutMs);

    std::unique_ptr<QProcess> xvfb_, wm_;
    QString display_, error_;
    bool ok_ = false;
};

// A window of another X client, on a connection of its own, titled `title` and mapped.
class ForeignWindow {
public:
    ForeignWindow(const QString& display, const QString& title);
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;
    std::uint32_t id() const { return window_; }

private:
    void* connection_ = nullptr;
    std::uint32_t window_ = 0;
};

// Another X client's passive grab of a key (by keysym, no modifiers) on the root window.
class ForeignKeyGrab {
public:
    ForeignKeyGrab(const QString& display, std::uint32_t keysym);
    ~ForeignKeyGrab();
    ForeignKeyGrab(const ForeignKeyGrab&) = delete;
    ForeignKeyGrab& operator=(const ForeignKeyGrab&) = delete;
    // The grab succeeded (no other client held the key).
    bool held() const { return held_; }

private:
    void* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint8_t keycode_ = 0;
    bool held_ = false;
};

inline constexpr std::uint32_t kKeysymF7 = 0xFFC4;

}  // namespace tarvik::test
