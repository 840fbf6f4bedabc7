// The main window's place on an X display with a window manager that frames it (openbox on Xvfb), read
// back from the X server: FormLeft and FormTop place the frame's top-left corner, so the title bar of a
// first start (105 twips from the screen's corner) is on the screen; FormWidth and FormHeight are the
// inner size; and a restart puts the window back exactly where it was, also after the user moved it.
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>

#include "mainwindow/form1_fixture.h"
#include "x11/x11display.h"

namespace tarvik {
namespace {

using test::ScreenRect;
using test::WindowPlace;

struct WindowPlacementX11 : test::Form1Fixture {
    void SetUp() override {
        if (!test::x11Unavailable.empty())
            GTEST_SKIP() << "No X display with a window manager: " << test::x11Unavailable;
        Form1Fixture::SetUp();
    }
    int px(double twips) { return static_cast<int>(std::lround(twips / form->twipsPerPixelX())); }
    int py(double twips) { return static_cast<int>(std::lround(twips / form->twipsPerPixelY())); }

    // Loads and shows the window and waits until the window manager has framed it and Qt has heard where.
    WindowPlace start() {
        load();
        form->show();
        WindowPlace place;
        const bool framed = QTest::qWaitFor(
            [&] {
                place = test::windowPlace(form->winId());
                return place.framed && form->frameGeometry() != form->geometry();
            },
            5000);
        EXPECT_TRUE(framed) << "the window manager did not frame the window";
        QTest::qWait(100);  // late configure events of the window manager
        return test::windowPlace(form->winId());
    }
    // Closes the window as the shutdown does, which writes the [WINDOW] keys.
    void stop() {
        form->Form1_Unload();
        form.reset();
    }
    std::string key(const char* name) { return io.values[{"WINDOW", name}]; }
};

TEST_F(WindowPlacementX11, TheFirstStartPutsTheWholeFrameOnTheScreen) {
    const WindowPlace place = start();
    ASSERT_TRUE(place.framed);
    ASSERT_GT(place.titleHeight, 0) << "the window manager gave the window no title bar";
    EXPECT_EQ(place.frame.x, px(105));
    EXPECT_EQ(place.frame.y, py(105));  // the title bar starts 7 pixels below the screen's top edge
    EXPECT_EQ(place.inner.width, px(11000));
    EXPECT_EQ(place.inner.height, py(9000));

    stop();
    EXPECT_EQ(key("FormLeft"), "105");
    EXPECT_EQ(key("FormTop"), "105");
    EXPECT_EQ(key("FormWidth"), "11000");
    EXPECT_EQ(key("FormHeight"), "9000");
}

TEST_F(WindowPlacementX11, ARestartPutsTheWindowBackWithoutDrift) {
    io.set("WINDOW", "FormLeft", "3001");  // 200, 150 pixels at 96 dpi, and not a whole number of pixels
    io.set("WINDOW", "FormTop", "2252");
    io.set("WINDOW", "FormWidth", "9000");
    io.set("WINDOW", "FormHeight", "7500");
    const WindowPlace first = start();
    ASSERT_TRUE(first.framed);
    EXPECT_EQ(first.frame.x, px(3001));
    EXPECT_EQ(first.frame.y, py(2252));
    for (int run = 1; run <= 2; ++run) {
        stop();
        EXPECT_EQ(key("FormLeft"), "3001") << "run " << run;
        EXPECT_EQ(key("FormTop"), "2252") << "run " << run;
        EXPECT_EQ(key("FormWidth"), "9000") << "run " << run;
        EXPECT_EQ(key("FormHeight"), "7500") << "run " << run;
        const WindowPlace again = start();
        EXPECT_EQ(again.frame, first.frame) << "run " << run;
        EXPECT_EQ(again.inner, first.inner) << "run " << run;
    }

    // The user drags the window by its title bar: the frame's new corner is saved and restored.
    test::moveFrameTo(form->winId(), 320, 240);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pos() == QPoint(320, 240); }, 5000))
        << form->pos().x() << "," << form->pos().y();
    const WindowPlace moved = test::windowPlace(form->winId());
    EXPECT_EQ(moved.frame.x, 320);
    EXPECT_EQ(moved.frame.y, 240);
    const std::string left = std::to_string(std::lround(320 * form->twipsPerPixelX()));
    const std::string top = std::to_string(std::lround(240 * form->twipsPerPixelY()));
    stop();
    EXPECT_EQ(key("FormLeft"), left);
    EXPECT_EQ(key("FormTop"), top);
    const WindowPlace restarted = start();
    EXPECT_EQ(restarted.frame, moved.frame);
    EXPECT_EQ(restarted.inner, moved.inner);
}

}  // namespace
}  // namespace tarvik
