// The activity lamps in the status bar and the attention the window asks for after a new message.
#include <QDialog>
#include <QLabel>
#include <QTest>

#include "mainwindow/form1_fixture.h"
#include "ui/mainwindow/statusbar1.h"

namespace tarvik {
namespace {

struct LampTest : test::Form1Fixture {
    void SetUp() override {
        Form1Fixture::SetUp();
        load();
    }
    qint64 picture(const char* key) { return form->statusBar1->panel(key)->pixmap().cacheKey(); }
    qint64 image(int n) { return form->ImageList2(n).cacheKey(); }
};

TEST_F(LampTest, TheLampsStartOut) {
    EXPECT_EQ(picture("tx"), image(16));
    EXPECT_EQ(picture("rx"), image(16));
    EXPECT_NE(image(14), image(15));
    EXPECT_EQ(form->statusBar1->panel("Transmit")->text(), "Transmit");
    EXPECT_EQ(form->statusBar1->panel("Receive")->text(), "Receive");
}

TEST_F(LampTest, ALitLampGoesOutTwoTicksAfterTheLastCall) {
    form->setTX(true, 1);
    EXPECT_EQ(picture("tx"), image(15));
    EXPECT_EQ(form->TX(), 2);
    form->txLamp.countDown();
    EXPECT_EQ(picture("tx"), image(15));
    form->txLamp.countDown();
    EXPECT_EQ(picture("tx"), image(16));
    EXPECT_EQ(form->TX(), 0);

    form->setRX(true);
    EXPECT_EQ(picture("rx"), image(14));
    EXPECT_EQ(form->RX(), 2);
}

TEST_F(LampTest, ALampLitOnEveryTickStaysLitAndIsDrawnOnce) {
    for (int tick = 0; tick < 10; ++tick) {
        form->setTX(true, 1);
        EXPECT_EQ(form->TX(), 2);
        form->txLamp.countDown();
    }
    EXPECT_EQ(form->txPicture().pictureChanges, 1);
    EXPECT_EQ(form->txPicture().image, 15);
}

TEST_F(LampTest, ALongerCountdownIsNeverShortenedByALongerPeriod) {
    form->setTX(true, 10);
    EXPECT_EQ(form->TX(), 10);
    form->setTX(true, 1);
    EXPECT_EQ(form->TX(), 2);
    form->setTX(true, 10);
    form->setTX(true, 5);
    EXPECT_EQ(form->TX(), 10);
}

TEST_F(LampTest, PuttingOutAnUnlitLampDrawsItOutAgain) {
    form->setRX(false, 0);
    EXPECT_EQ(form->rxPicture().pictureChanges, 1);
    EXPECT_EQ(form->rxPicture().image, 16);
    EXPECT_EQ(picture("rx"), image(16));
    EXPECT_EQ(form->RX(), 0);
}

// The lamps and their captions lie wholly inside the status bar at the default width (733 pixels) and at
// 900 pixels, with the Internet and GPS panels of the openers shown: the receive lamp, the last panel, keeps
// as much room to the bar's right edge as the first panel has to its left edge, so its frame is not lost
// in the window's edge.
TEST_F(LampTest, TheLampPanelsFitInsideTheStatusBar) {
    form->statusBar1->setPanelText("IP", "Internet On ");
    form->statusBar1->setPanelVisible("IP", true);
    form->statusBar1->setPanelText("gps", "UDP GPS ");
    form->statusBar1->setPanelVisible("gps", true);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_EQ(form->width(), 733);
    StatusBar1* bar = form->statusBar1;
    auto place = [&](const char* key) {
        const QLabel* panel = bar->panel(key);
        return QRect(panel->mapTo(bar, QPoint(0, 0)), panel->size());
    };
    for (int width : {733, 900}) {
        form->resize(width, form->height());
        QApplication::processEvents();
        EXPECT_EQ(bar->geometry().left(), 0);
        EXPECT_EQ(bar->geometry().right(), form->width() - 1);
        const int leftGap = place("message").left();
        ASSERT_GT(leftGap, 0);
        EXPECT_GE(bar->width() - 1 - place("rx").right(), leftGap) << width;
        for (const char* key : {"IP", "gps", "Transmit", "tx", "Receive", "rx"}) {
            const QRect r = place(key);
            EXPECT_TRUE(bar->rect().contains(r)) << width << " " << key << ": " << r.x() << "+" << r.width();
            EXPECT_GE(r.width(), bar->panel(key)->sizeHint().width()) << width << " " << key;
        }
    }
}

struct AttentionTest : LampTest {
    int flashes = 0;
    void SetUp() override {
        LampTest::SetUp();
        form->flashWindow = [this] { ++flashes; };
    }
};

TEST_F(AttentionTest, WhileAnotherProgramIsInFrontTheWindowFlashesAndBeepsEvery21Flashes) {
    ASSERT_EQ(QApplication::activeWindow(), nullptr);  // none of the program's windows is in front
    form->timer7();
    EXPECT_EQ(flashes, 0);  // nothing wants attention yet

    form->newMsgFlash = true;
    for (int i = 0; i < 20; ++i)
        form->timer7();
    EXPECT_EQ(flashes, 20);
    EXPECT_TRUE(beeper.beeps.empty());
    form->timer7();
    EXPECT_EQ(flashes, 21);
    EXPECT_EQ(beeper.beeps, std::vector<Beep>{Beep::Warning});
    for (int i = 0; i < 21; ++i)
        form->timer7();
    EXPECT_EQ(beeper.beeps.size(), 2u);
    EXPECT_TRUE(form->newMsgFlash);

    // The driver brings the main window to the front: the attention ends at the next tick.
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->timer7();
    EXPECT_FALSE(form->newMsgFlash);
    EXPECT_EQ(form->flashTicks, 0);
    EXPECT_EQ(flashes, 42);
}

TEST_F(AttentionTest, ATextAsksForAttentionAtOnceUnlessTheDriverIsLooking) {
    ASSERT_EQ(QApplication::activeWindow(), nullptr);  // another program is in front
    form->raiseNewMsgFlash();
    EXPECT_TRUE(form->newMsgFlash);
    EXPECT_EQ(flashes, 1);  // before the first tick
    form->timer7();
    EXPECT_EQ(flashes, 2);  // and held at every tick

    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->timer7();
    EXPECT_FALSE(form->newMsgFlash);
    form->raiseNewMsgFlash();  // the driver is looking: nothing is asked, and the next tick ends it
    EXPECT_EQ(flashes, 2);
    form->timer7();
    EXPECT_FALSE(form->newMsgFlash);
    EXPECT_EQ(flashes, 2);
}

TEST_F(AttentionTest, WhileADialogOfTheProgramIsInFrontNothingFlashes) {
    QDialog options;
    options.show();
    options.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&options));
    form->raiseNewMsgFlash();
    form->timer7();
    EXPECT_EQ(flashes, 0);
    EXPECT_TRUE(beeper.beeps.empty());
    EXPECT_FALSE(form->newMsgFlash);
}

}  // namespace
}  // namespace tarvik
