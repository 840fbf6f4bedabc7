// The splash on a real X display with a window manager (openbox on Xvfb): start-up goes on in the same
// thread right after making it, without an event loop, so it must already be on the screen and painted when
// its constructor returns; a window the display has not mapped yet paints nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "ui/extras/frmsplash1.h"
#include "x11/x11display.h"

namespace tarvik {
namespace {

struct PaintCounter : QObject {
    int productNamePaints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("lblProductName"))
            ++productNamePaints;
        return false;
    }
};

TEST(SplashX11, IsOnTheScreenAndPaintedWhenMade) {
    if (!test::x11Unavailable.empty()) GTEST_SKIP() << "No X display with a window manager: " << test::x11Unavailable;
    {
        // The window manager has settled, as on a desktop where the terminal is started: a window mapped
        // while openbox is still starting may be passed over, so the first one is shown again until it is.
        QWidget first;
        bool exposed = false;
        for (int attempt = 0; attempt < 4 && !exposed; ++attempt) {
            first.hide();
            first.show();
            exposed = QTest::qWaitForWindowExposed(&first, 2500);
        }
        ASSERT_TRUE(exposed) << "the window manager maps no window";
    }
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    frmSplash1 splash;
    qApp->removeEventFilter(&counter);
    ASSERT_NE(splash.windowHandle(), nullptr);
    EXPECT_TRUE(splash.windowHandle()->isExposed());
    EXPECT_GE(counter.productNamePaints, 1);
}

}  // namespace
}  // namespace tarvik
