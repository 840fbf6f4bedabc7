// The new-message attention on a real X server with a window manager (openbox on Xvfb): while another
// program's window has the focus, a text from the server makes the main window ask for the driver's
// attention at once, and the request stays, as the X server holds it, until the driver brings the window
// to the front.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "mainwindow/form1_fixture.h"
#include "support/xsession.h"
#include "x11/otherprogram.h"
#include "x11/x11display.h"

namespace tarvik {
namespace {

struct AttentionOnX11 : test::Form1Fixture {
    std::unique_ptr<test::XSession> desktop;

    void SetUp() override {
        if (!test::x11Unavailable.empty())
            GTEST_SKIP() << "No X display with a window manager: " << test::x11Unavailable;
        desktop = std::make_unique<test::XSession>(QString::fromLocal8Bit(qgetenv("DISPLAY")));
        ASSERT_TRUE(desktop->ok()) << desktop->error().toStdString();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        Form1Fixture::SetUp();
        load();  // the attention tick (Timer7) runs from here, as in the program
        form->setWindowTitle(QStringLiteral("Tarvik"));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        if (form) form->hide();
    }

    unsigned long window() { return form->winId(); }
    // Polls the window's state every 20 ms for `ms`: how long it took until it asked for attention (-1:
    // never), and whether it went on asking at every poll after that.
    struct Watch {
        qint64 firstAt = -1;
        bool kept = true;
    };
    Watch watch(int ms) {
        Watch w;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            const bool asking = test::demandsAttention(window());
            if (asking && w.firstAt < 0) w.firstAt = t.elapsed();
            if (!asking && w.firstAt >= 0) w.kept = false;
            QTest::qWait(20);
        }
        return w;
    }
};

TEST_F(AttentionOnX11, ATextWhileAnotherProgramIsInFrontAsksAtOnceUntilTheDriverLooks) {
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto other = test::otherProgramInFront(*desktop);
        ASSERT_EQ(desktop->activeWindow(), other->id());
        ASSERT_FALSE(test::demandsAttention(window()));

        form->raiseNewMsgFlash();  // what the message link does when it has shown a server text
        // Asked for (at once: the offscreen test shows it comes before any tick; here the window manager
        // only needs to have seen it) and held through six attention ticks.
        const Watch w = watch(3000);
        ASSERT_GE(w.firstAt, 0) << "the window never asked for attention";
        EXPECT_LT(w.firstAt, 1500);
        EXPECT_TRUE(w.kept) << "the request was dropped while the other program stayed in front";
        EXPECT_TRUE(form->newMsgFlash);

        // The driver brings the window forward: the request ends, and so does the flag at the next tick.
        desktop->xdotool({"windowactivate", "--sync", QString::number(window())});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !test::demandsAttention(window()); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->newMsgFlash; }, 5000));
        EXPECT_EQ(form->flashTicks, 0);
    }

    // A text while the driver is looking asks for nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == form.get(); }, 5000));
    form->raiseNewMsgFlash();
    const Watch w = watch(1500);
    EXPECT_EQ(w.firstAt, -1);
    EXPECT_FALSE(form->newMsgFlash);
}

}  // namespace
}  // namespace tarvik
