// The panic key on a real X server with a window manager: the program's main window on Qt's xcb platform,
// the emergency wiring of the application (EmergencyAssembly) over it, the X11 key grab, and key presses
// made with xdotool as a user's would be.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>

#include "app/emergencyassembly.h"
#include "mainwindow/form1_fixture.h"
#include "platform/hotkeys.h"
#include "support/quietdoubles.h"
#include "support/xsession.h"
#include "ui/mainwindow/frmwarning.h"
#include "x11/otherprogram.h"
#include "x11/x11display.h"

namespace tarvik {
namespace {

using test::CountingMessages;
using test::NoSavers;

struct PanicKeyOnX11 : test::Form1Fixture {
    std::unique_ptr<test::XSession> session;
    test::XSession* desktop = nullptr;
    EmergencyState state;
    GpsFix fix;
    CountingMessages messages;
    NoSavers savers;
    ScreenWake wake{savers, log};
    std::unique_ptr<EmergencyAssembly> emergency;
    int keyEvents = 0;  // presses and releases the grab delivered, repeats included

    void SetUp() override {
        if (!test::x11Unavailable.empty())
            GTEST_SKIP() << "No X display with a window manager: " << test::x11Unavailable;
        session = std::make_unique<test::XSession>(QString::fromLocal8Bit(qgetenv("DISPLAY")));
        desktop = session.get();
        ASSERT_TRUE(desktop->ok()) << desktop->error().toStdString();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        Form1Fixture::SetUp();
        settings.sendPanic = true;
        settings.usePanicKey = true;
        settings.panicKey = 7;
        settings.emgDelay = 0;
        load();
        emergency =
            std::make_unique<EmergencyAssembly>(EmergencyAssemblyParts{.state = state,
                                                                       .settings = settings,
                                                                       .currentFix = fix,
                                                                       .log = log,
                                                                       .beeper = beeper,
                                                                       .messages = messages,
                                                                       .screenWake = wake,
                                                                       .form = *form,
                                                                       .hotKeys = makeHotKeyPlatform()});
        // Count what the grab delivers on its way to the panic key.
        auto inner = emergency->hotKeys->onKey;
        emergency->hotKeys->onKey = [this, inner](bool pressed, std::uint32_t t) {
            ++keyEvents;
            inner(pressed, t);
        };
        form->setWindowTitle(QStringLiteral("Tarvik"));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        emergency.reset();
        if (form) form->hide();
    }

    QString button() { return form->toolbarButton(1)->text(); }
    bool waitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }
    std::unique_ptr<test::ForeignWindow> otherProgramInFront() { return test::otherProgramInFront(*desktop); }
    std::uint32_t mainWindowId() {
        // The window manager's active window is the top-level window of Form1 (or its frame's client).
        return static_cast<std::uint32_t>(form->winId());
    }
};

TEST_F(PanicKeyOnX11, TheKeyInAnotherProgramBringsTheWindowToTheFrontAndTriggers) {
    form->InitHook();
    EXPECT_EQ(button(), "Emergency (F7)");
    EXPECT_TRUE(log.lines.empty());

    auto other = otherProgramInFront();
    ASSERT_EQ(desktop->activeWindow(), other->id());
    ASSERT_EQ(QApplication::activeWindow(), nullptr);

    desktop->xdotool({"key", "F7"});
    ASSERT_TRUE(waitFor([&] { return state.emgActive; })) << "the key did not reach the program";
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == form.get(); }));
    EXPECT_TRUE(waitFor([&] { return desktop->activeWindow() == mainWindowId(); }))
        << "the window manager's active window is " << desktop->activeWindow() << ", the main window "
        << mainWindowId() << ", the other program's " << other->id();
    EXPECT_TRUE(form->emgChoice->isChecked());
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"Emergency Trigger On"}));

    // From the minimised window, with Num Lock and Caps Lock on: back to its state, in front, and off.
    desktop->xdotool({"key", "Num_Lock", "Caps_Lock"});
    form->showMinimized();
    ASSERT_TRUE(waitFor([&] { return form->isMinimized(); }));
    other = otherProgramInFront();
    desktop->xdotool({"key", "F7"});
    ASSERT_TRUE(waitFor([&] { return !state.emgActive; }));
    EXPECT_TRUE(waitFor([&] { return !form->isMinimized() && QApplication::activeWindow() == form.get(); }));
    desktop->xdotool({"key", "Num_Lock", "Caps_Lock"});
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"Emergency Trigger On", "Emergency Trigger Off"}));
}

TEST_F(PanicKeyOnX11, AHeldKeyTriggersOnce) {
    form->InitHook();
    auto other = otherProgramInFront();
    desktop->xdotool({"keydown", "F7"});
    QTest::qWait(1500);  // the server repeats a held key after 660 ms, then 25 times a second
    desktop->xdotool({"keyup", "F7"});
    QTest::qWait(300);
    EXPECT_GT(keyEvents, 4) << "the key was not repeated: nothing tested";
    EXPECT_TRUE(state.emgActive);
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"Emergency Trigger On"}));
}

TEST_F(PanicKeyOnX11, AKeyThatAnotherProgramHoldsLogsTheWarningAndTheButtonNamesNoKey) {
    {
        test::ForeignKeyGrab taken(desktop->display(), test::kKeysymF7);
        ASSERT_TRUE(taken.held());
        form->InitHook();
        EXPECT_EQ(log.lines, (std::vector<std::string>{"<WARNING> Could not register Hotkey"}));
        EXPECT_EQ(button(), "Emergency");
        EXPECT_FALSE(emergency->panicKey.hotKeyRegistered);
        // The menu and the button still work; the key does nothing here.
        desktop->xdotool({"key", "F7"});
        QTest::qWait(300);
        EXPECT_FALSE(state.emgActive);
    }
    // The other program has let go: the next InitHook (the Options dialog's OK) takes the key.
    log.lines.clear();
    form->InitHook();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(button(), "Emergency (F7)");
}

TEST_F(PanicKeyOnX11, TheKeyIsReleasedForOtherProgramsWhenDroppedOrChanged) {
    form->InitHook();
    EXPECT_FALSE(test::ForeignKeyGrab(desktop->display(), test::kKeysymF7).held());

    settings.panicKey = 9;  // the Options dialog's OK: F7 released, F9 taken
    form->InitHook();
    EXPECT_TRUE(test::ForeignKeyGrab(desktop->display(), test::kKeysymF7).held());
    EXPECT_FALSE(test::ForeignKeyGrab(desktop->display(), test::kKeysymF7 + 2).held());
    EXPECT_EQ(button(), "Emergency (F9)");

    form->removeHook();  // the main window's unload
    EXPECT_TRUE(test::ForeignKeyGrab(desktop->display(), test::kKeysymF7 + 2).held());

    form->InitHook();
    emergency.reset();  // the application ends: released while the connection is still open
    EXPECT_TRUE(test::ForeignKeyGrab(desktop->display(), test::kKeysymF7 + 2).held());
}

TEST_F(PanicKeyOnX11, TheKeyDuringACountdownCancelsIt) {
    settings.emgDelay = 30;
    form->InitHook();
    // Opened by the toolbar button and by the key itself: the key closes the window in both cases.
    for (const char* opener : {"button", "key"}) {
        SCOPED_TRACE(opener);
        bool sawWindow = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* w = qobject_cast<frmWarning*>(QApplication::activeModalWidget());
            if (!w || !w->isVisible() || sawWindow) return;
            sawWindow = true;
            EXPECT_TRUE(state.emgPending);
            desktop->xdotool({"key", "F7"});
        });
        poll.start(20);
        if (std::string(opener) == "button")
            form->Toolbar_Click(1);
        else {
            desktop->xdotool({"key", "F7"});
            ASSERT_TRUE(waitFor([&] { return sawWindow && !state.emgPending; }));
        }
        EXPECT_TRUE(sawWindow);
        EXPECT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
        EXPECT_FALSE(state.emgActive);
        EXPECT_FALSE(state.emgPending);
        EXPECT_FALSE(form->toolbarButton(1)->isChecked());
    }
    EXPECT_TRUE(messages.texts.empty());
}

}  // namespace
}  // namespace tarvik
