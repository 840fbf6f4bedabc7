// The scroll bar that repaints only when what it shows changes: whatever the changes of range, page step
// and value, the bar on screen always shows what a fresh paint would show, and changes that end where they
// began paint nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/mainwindow/steadyscrollbar.h"

namespace tarvik {
namespace {

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct SteadyScrollBarTest : ::testing::Test {
    QWidget window;
    SteadyScrollBar* bar = new SteadyScrollBar(Qt::Vertical, &window);
    PaintCounter counter;
    QImage shown;  // what the bar drew on screen last

    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(bar);
        window.resize(40, 240);
        bar->setRange(0, 100);
        bar->setPageStep(10);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        bar->installEventFilter(&counter);
        shown = bar->grab().toImage();
    }

    // Lets the event loop repaint; returns whether the bar painted. Checks that a bar that did not paint
    // shows what a paint of its present state would show.
    bool settle(const std::string& step) {
        counter.paints = 0;
        QApplication::processEvents();
        QApplication::processEvents();
        const bool painted = counter.paints > 0;
        const QImage now = bar->grab().toImage();  // a grab is a paint too, but not one on screen
        if (painted)
            shown = now;
        else
            EXPECT_EQ(now, shown) << "the bar shows an old state after: " << step;
        return painted;
    }
};

TEST_F(SteadyScrollBarTest, ChangesThatEndWhereTheyBeganPaintNothingAndAMovedHandleIsPainted) {
    bar->setValue(100);
    EXPECT_TRUE(settle("to the end"));

    // A full event log: one line more, the newest in view, the oldest dropped.
    for (int i = 0; i < 3; ++i) {
        bar->setRange(0, 101);
        bar->setValue(101);
        bar->setRange(0, 100);
        EXPECT_FALSE(settle("a line added and one dropped"));
    }

    bar->setValue(40);
    EXPECT_TRUE(settle("value 40"));
    bar->setValue(41);  // a tenth of a line of the groove: the handle moves by a pixel or more
    EXPECT_TRUE(settle("value 41"));

    // A long view growing at its end: the handle at its smallest size stays at the bottom.
    bar->setRange(0, 100000);
    bar->setValue(100000);
    EXPECT_TRUE(settle("a long view"));
    bar->setRange(0, 100008);
    bar->setValue(100008);
    EXPECT_FALSE(settle("a long view grown by 8"));

    // The ends reached change the arrows' look even when the handle stays put.
    bar->setRange(0, 0);
    EXPECT_TRUE(settle("nothing to scroll"));
}

TEST_F(SteadyScrollBarTest, AnyRunOfChangesLeavesTheBarShowingItsState) {
    QRandomGenerator random(27);
    for (int i = 0; i < 300; ++i) {
        const int changes = random.bounded(1, 5);
        std::string step = "step " + std::to_string(i) + ":";
        for (int c = 0; c < changes; ++c) {
            switch (random.bounded(3)) {
                case 0: {
                    const int max = random.bounded(0, 3) == 0 ? random.bounded(0, 20) : random.bounded(0, 400);
                    bar->setRange(0, max);
                    step += " range " + std::to_string(max);
                    break;
                }
                case 1: {
                    const int value = random.bounded(0, bar->maximum() + 1);
                    bar->setValue(value);
                    step += " value " + std::to_string(value);
                    break;
                }
                default: {
                    const int page = random.bounded(1, 60);
                    bar->setPageStep(page);
                    step += " page " + std::to_string(page);
                    break;
                }
            }
        }
        settle(step);
        if (HasFailure()) return;
    }
}

TEST_F(SteadyScrollBarTest, AResizePaintsTheBarWholeInItsNewSize) {
    bar->setRange(0, 500);
    bar->setValue(250);
    settle("middle");
    window.resize(40, 120);
    EXPECT_TRUE(settle("resized"));
    bar->setValue(251);
    settle("after the resize");
}

}  // namespace
}  // namespace tarvik
