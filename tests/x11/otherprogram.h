#pragma once

// Another program's window in front, with the keyboard focus, for the tests that need the main window to be
// behind (tests/x11).

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <memory>

#include "support/xsession.h"

namespace tarvik::test {

// Maps another X client's window and activates it; returns once it has held the focus for half a second.
// The window manager focuses the new window on its own as well, and between two focus changes it can hand
// the focus back to the program's window for a moment: after the half second no late focus change is due.
inline std::unique_ptr<ForeignWindow> otherProgramInFront(XSession& desktop) {
    auto other = std::make_unique<ForeignWindow>(desktop.display(), QStringLiteral("Other program"));
    desktop.xdotool({"windowactivate", "--sync", QString::number(other->id())});
    const auto otherInFront = [&] {
        return desktop.activeWindow() == other->id() && !QApplication::activeWindow();
    };
    QElapsedTimer held;
    QTest::qWaitFor(
        [&] {
            if (!otherInFront()) {
                held.invalidate();
                return false;
            }
            if (!held.isValid()) held.start();
            return held.elapsed() >= 500;
        },
        10000);
    return other;
}

}  // namespace tarvik::test
