// The main window's panes in the real window on the offscreen platform (96 dpi, 15 twips a pixel): where
// the layout pass puts them, the three splitter bars dragged with the mouse, and the caption bars.
#include <QImage>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "ui/mainwindow/captionbar.h"
#include "ui/mainwindow/composebox.h"
#include "mainwindow/form1_fixture.h"
#include "ui/mainwindow/loglistwidget.h"
#include "ui/mainwindow/messageview.h"
#include "ui/mainwindow/splitterbar.h"
#include "ui/mainwindow/statusbar1.h"
#include "ui/map/mapcontrol.h"

namespace tarvik {
namespace {

struct SplittersTest : test::Form1Fixture {
    void SetUp() override {
        Form1Fixture::SetUp();
        load();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // A pane's rectangle in the window's coordinates.
    QRect at(const QWidget* w) const { return QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()); }
    std::vector<std::string> barWrites() const {
        std::vector<std::string> out;
        for (const auto& [section, key, value] : io.writes)
            if (section == "WINDOW" && key.rfind("BarPos", 0) == 0) out.push_back(key + "=" + value);
        return out;
    }
};

TEST_F(SplittersTest, AFullPassFillsTheWindowBetweenToolbarAndStatusBar) {
    const QRect toolbar = at(form->Toolbar1), status = at(form->statusBar1);
    const QRect pic1 = at(form->Picture1), view = at(form->RichTextBox1), text = at(form->Text1),
                send = at(form->Command1), pic2 = at(form->Picture2), list = at(form->ListView2),
                logPane = at(form->List1);
    // The etched line under the toolbar, grey above white.
    EXPECT_EQ(at(form->Line1[1]).top(), toolbar.bottom() + 1);
    EXPECT_EQ(at(form->Line1[0]).top(), toolbar.bottom() + 2);
    EXPECT_EQ(at(form->Line1[0]).width(), form->width());
    // The column from the "Messages" bar down to the status list, 4-pixel gaps for the bars.
    EXPECT_EQ(pic1.top(), toolbar.bottom() + 1 + 4);
    EXPECT_EQ(pic1.height(), 20);
    EXPECT_EQ(view.top(), pic1.bottom() + 1);
    EXPECT_EQ(text.top(), view.bottom() + 1);
    EXPECT_EQ(text.height(), 41);
    EXPECT_EQ(send.left(), text.right() + 1);
    EXPECT_EQ(send.size(), QSize(73, 41));
    EXPECT_EQ(at(form->Frame3), QRect(0, text.bottom() + 1, form->width(), 4));
    EXPECT_EQ(pic2.top(), text.bottom() + 1 + 4);
    EXPECT_EQ(list.top(), pic2.bottom() + 1);
    EXPECT_EQ(at(form->Frame1), QRect(0, list.bottom() + 1, form->width(), 4));
    EXPECT_EQ(logPane.top(), list.bottom() + 1 + 4);
    EXPECT_EQ(logPane.bottom() + 1, status.top());  // the event log ends at the status bar
    EXPECT_EQ(logPane.width(), form->width());
    EXPECT_EQ(view.width(), form->width());  // no map: the column is the window's width
    // The saved positions: barPosY is the log and its bar, barPosY2 the status part.
    EXPECT_EQ(logPane.height() + 4, 61);  // 915 twips
    EXPECT_EQ(list.height() + 24, 138);   // 2070 twips
    EXPECT_TRUE(logPane.isValid());
}

TEST_F(SplittersTest, DraggingTheLowerBarMovesTheEventLogAndIsSaved) {
    const int top = at(form->Picture1).top();
    QTest::mousePress(form->Frame1, Qt::LeftButton, {}, QPoint(20, 2));
    EXPECT_TRUE(form->frame1Dragging);
    EXPECT_EQ(form->frame1GrabY, 30);
    EXPECT_EQ(at(form->Frame1).top(), top);  // stretched from T over the inner height
    // 200 pixels below T the pointer holds the bar 2 pixels into it.
    QTest::mouseMove(form->Frame1, QPoint(20, 200));
    EXPECT_EQ(at(form->List1).top(), top + 200 - 2 + 4);
    EXPECT_EQ(at(form->ListView2).bottom() + 1, top + 198);
    EXPECT_EQ(at(form->Frame1).top(), top);  // a move places no bar
    QTest::mouseRelease(form->Frame1, Qt::LeftButton, {}, QPoint(20, 200));
    EXPECT_FALSE(form->frame1Dragging);
    EXPECT_EQ(form->barPosY, form->paneLayout().list1.height + 60);
    EXPECT_EQ(at(form->Frame1), QRect(0, top + 198, form->width(), 4));
    EXPECT_EQ(at(form->Frame3).top(), at(form->Text1).bottom() + 1);

    // Past the top the upper area keeps its minimum; the release stores what the layout took.
    QTest::mousePress(form->Frame1, Qt::LeftButton, {}, QPoint(20, 1));
    QTest::mouseMove(form->Frame1, QPoint(20, -300));
    QTest::mouseRelease(form->Frame1, Qt::LeftButton, {}, QPoint(20, -300));
    const PaneLayout& p = form->paneLayout();
    EXPECT_EQ(p.U, 615 + 870 + 2 * std::int64_t(form->layoutMetrics().s));
    EXPECT_EQ(form->barPosY, p.list1.height + 60);
    EXPECT_GE(at(form->RichTextBox1).height(), 7);

    form->close();
    const std::string saved = "BarPosY=" + std::to_string(p.list1.height + 60);
    EXPECT_EQ(barWrites(),
              (std::vector<std::string>{saved, "BarPosY2=2070", "BarPosX=4000", "BarPosX2=3870"}));
}

TEST_F(SplittersTest, DraggingTheUpperBarMovesTheStatusPart) {
    const int top = at(form->Picture1).top();
    const int logTop = at(form->List1).top();
    QTest::mousePress(form->Frame3, Qt::LeftButton, {}, QPoint(20, 2));
    EXPECT_TRUE(form->frame3Dragging);
    EXPECT_EQ(at(form->Frame3).top(), top);
    QTest::mouseMove(form->Frame3, QPoint(20, 150));
    EXPECT_EQ(at(form->Picture2).top(), top + 150 - 2 + 4);
    EXPECT_EQ(at(form->Text1).bottom() + 1, top + 148);
    EXPECT_EQ(at(form->List1).top(), logTop);  // the event log stays
    QTest::mouseRelease(form->Frame3, Qt::LeftButton, {}, QPoint(20, 150));
    EXPECT_FALSE(form->frame3Dragging);
    EXPECT_EQ(form->barPosY2, form->paneLayout().listView2.height + 360);
    EXPECT_EQ(at(form->Frame3), QRect(0, top + 148, form->width(), 4));
}

TEST_F(SplittersTest, DraggingTheVerticalBarMovesTheMapEdge) {
    form->Map = new ui::MapControl(form->clientArea(), nullptr, "");
    form->mapLoaded = true;
    form->doSize(true);
    EXPECT_EQ(at(form->RichTextBox1).width(), 258);  // 3870 twips
    EXPECT_EQ(at(form->Map).left(), 261);            // C + 60 - one pixel
    EXPECT_EQ(at(form->Frame2).left(), 258);

    QTest::mousePress(form->Frame2, Qt::LeftButton, {}, QPoint(1, 20));
    EXPECT_TRUE(form->frame2Dragging);
    EXPECT_EQ(at(form->Frame2).left(), 0);
    EXPECT_EQ(at(form->Frame2).width(), form->width());
    QTest::mouseMove(form->Frame2, QPoint(301, 20));
    EXPECT_EQ(form->barPosX2, 4500);
    EXPECT_EQ(at(form->RichTextBox1).width(), 300);
    EXPECT_EQ(at(form->ListView2).width(), 300);
    EXPECT_EQ(at(form->Map).left(), 303);
    EXPECT_EQ(at(form->Map).right() + 1, form->width() - 1);  // w - (C + 60) wide from C + 60 - px
    // Beyond the window the position is kept; the map keeps 240 twips.
    QTest::mouseMove(form->Frame2, QPoint(2000, 20));
    EXPECT_EQ(form->barPosX2, 29985);
    EXPECT_EQ(at(form->Map).width(), 16);
    QTest::mouseRelease(form->Frame2, Qt::LeftButton, {}, QPoint(2000, 20));
    EXPECT_FALSE(form->frame2Dragging);
    EXPECT_EQ(at(form->Frame2).left(), form->width() - 20);
    EXPECT_EQ(at(form->Frame2).width(), 4);
}

TEST_F(SplittersTest, OnlyTheLeftButtonDragsButEveryReleasePutsTheBarBack) {
    const QRect bar = at(form->Frame1);
    QTest::mousePress(form->Frame1, Qt::RightButton, {}, QPoint(20, 2));
    EXPECT_FALSE(form->frame1Dragging);
    EXPECT_EQ(at(form->Frame1), bar);
    QTest::mouseMove(form->Frame1, QPoint(20, -100));
    EXPECT_EQ(form->barPosY, 915);
    QTest::mouseRelease(form->Frame1, Qt::RightButton, {}, QPoint(20, -100));
    EXPECT_EQ(at(form->Frame1), bar);
    EXPECT_EQ(form->barPosY, 915);  // the layout's own value: the log and its bar, 61 pixels
}

TEST_F(SplittersTest, AMinimisedWindowIsNotLaidOut) {
    form->showMaximized();
    QApplication::processEvents();
    EXPECT_EQ(form->lastWindowState, 2);
    const PaneLayout before = form->paneLayout();
    form->setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    form->resize(300, 200);
    form->doSize(true);
    EXPECT_EQ(form->lastWindowState, 2);
    EXPECT_EQ(form->paneLayout().list1, before.list1);
    EXPECT_EQ(form->paneLayout().w, before.w);
}

TEST_F(SplittersTest, CaptionBarsAreEtched) {
    const QImage img = form->Picture1->grab().toImage();
    const int r = img.width() - 1, b = img.height() - 1;
    const QRgb grey = qRgb(128, 128, 128), white = qRgb(255, 255, 255);
    // grey outside white along the top and left, white outside grey along the bottom and right
    EXPECT_EQ(img.pixel(0, 0) & 0xffffff, grey & 0xffffff);
    EXPECT_EQ(img.pixel(5, 0) & 0xffffff, grey & 0xffffff);
    EXPECT_EQ(img.pixel(5, 1) & 0xffffff, white & 0xffffff);
    EXPECT_EQ(img.pixel(0, 5) & 0xffffff, grey & 0xffffff);
    EXPECT_EQ(img.pixel(1, 5) & 0xffffff, white & 0xffffff);
    EXPECT_EQ(img.pixel(5, b) & 0xffffff, white & 0xffffff);
    EXPECT_EQ(img.pixel(5, b - 1) & 0xffffff, grey & 0xffffff);
    EXPECT_EQ(img.pixel(r, 5) & 0xffffff, white & 0xffffff);
    EXPECT_EQ(img.pixel(r - 1, 5) & 0xffffff, grey & 0xffffff);
    // The caption starts 6 pixels in (90 twips): dark pixels there, none left of it.
    bool caption = false, leftOfIt = false;
    for (int y = 2; y < b - 1; ++y)
        for (int x = 2; x < 60; ++x)
            if (qGray(img.pixel(x, y)) < 100) (x < 6 ? leftOfIt : caption) = true;
    EXPECT_TRUE(caption);
    EXPECT_FALSE(leftOfIt);
    EXPECT_EQ(form->Picture2->caption(), "Status");
}

}  // namespace
}  // namespace tarvik
