// The event log on the main window's real list box, the splash form's error label and the single instance.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ui/mainwindow/emergencyview.h"
#include "ui/mainwindow/form1.h"
#include "mainwindow/form1_fixture.h"
#include "ui/extras/frmsplash1.h"
#include "ui/mainwindow/loglistwidget.h"
#include "ui/mainwindow/messageview.h"
#include "ui/mainwindow/statusbar1.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

struct Host : EventLogHost {
    Form1* form = nullptr;
    frmSplash1* splash = nullptr;
    LogListView& logList() override { return *form->List1; }
    bool mainWindowVisible() override { return form->isVisible(); }
    void showSplashError(const std::string& t) override { splash->showError(QString::fromStdString(t)); }
};

struct EventLogList : ::testing::Test {
    test::RecordingLog recording;
    Settings settings;
    test::FakeSettingsIO io;
    test::RecordingDialogs dialogs;
    test::FakeComposeLink link;
    test::FakeClock clock;
    test::RecordingBeeper beeper;
    Form1 form{Form1Services{recording, beeper, clock, settings, io, dialogs, link, {}}};
    frmSplash1 splash;
    Host host;
    EventLogModel log{clock, beeper, host};
    void SetUp() override {
        host.form = &form;
        host.splash = &splash;
        form.List1->onFocusIn = [this] { log.listGotFocus(); };
        form.List1->onFocusOut = [this] { log.listLostFocus(); };
    }
    // The window goes after the log: a list that still has the focus must not call the log on its way out.
    void TearDown() override { form.List1->onFocusIn = form.List1->onFocusOut = nullptr; }
};

TEST_F(EventLogList, HasItsNamedParts) {
    EXPECT_EQ(form.findChild<LogListWidget*>("List1"), form.List1);
    EXPECT_EQ(form.Timer2->interval(), 200);
    for (const char* key :
         {"message", "IP", "sat", "iridium", "rf", "gps", "gs", "Transmit", "tx", "Receive", "rx"})
        EXPECT_NE(form.statusBar1->panel(key), nullptr) << key;
    EXPECT_EQ(splash.lblWarning->text(), "Starting Program...");
}

TEST_F(EventLogList, TheRealListKeepsTwoHundredLinesAndTheBrowsedView) {
    form.resize(600, 400);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (int i = 0; i < 200; ++i)
        log.addText1("line " + std::to_string(i));
    ASSERT_EQ(form.List1->count(), 200);

    // The user browses: focus in the list, an older line selected, scrolled up.
    form.List1->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(log.logAutoScroll);
    form.List1->setCurrentRow(100);
    form.List1->setTopIndex(95);
    log.addText1("line 200");
    EXPECT_EQ(form.List1->count(), 200);
    EXPECT_EQ(form.List1->text(form.List1->currentRow()).right(8), "line 100");  // the same line stays selected
    EXPECT_TRUE(form.List1->text(form.List1->topIndex()).endsWith("line 95"))
        << form.List1->text(form.List1->topIndex()).toStdString();  // and the same lines in view

    // Focus leaves the list: the view jumps to the newest line.
    form.statusBar1->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(log.logAutoScroll);
    EXPECT_EQ(form.List1->selectedIndex(), -1);
    EXPECT_EQ(form.List1->topIndex(), form.List1->verticalScrollBar()->maximum());
}

// The list keeps the newest 200 lines in order with the newest in view and nothing selected, its scroll range
// follows the lines it holds (across the width too, for a line wider than the list), and it draws what it
// holds: the lines in view, the selection in the highlight colour, the background in the list's own colour.
TEST_F(EventLogList, TheListKeepsItsCapOrderAndNewestLineInView) {
    form.resize(600, 400);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    LogListWidget* list = form.List1;
    log.addText1("wide " + std::string(400, 'w'));
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
    for (int i = 0; i < 250; ++i)
        log.addText1("line " + std::to_string(i));
    ASSERT_EQ(list->count(), 200);
    EXPECT_TRUE(list->text(0).endsWith(" line 50")) << list->text(0).toStdString();
    for (int row = 1; row < 200; ++row)
        ASSERT_TRUE(list->text(row).endsWith(" line " + QString::number(50 + row))) << row;
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);  // the wide line has gone
    EXPECT_EQ(list->selectedIndex(), -1);
    EXPECT_EQ(list->currentRow(), 199);
    EXPECT_EQ(list->topIndex(), list->verticalScrollBar()->maximum());
    const int rows = list->viewport()->height() / list->lineHeight();
    ASSERT_GT(rows, 1);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 200 - rows);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(199)));
    EXPECT_EQ(list->rowAt(list->visualRect(199).center().y()), 199);

    // Drawn: the newest line in the text colour on the list's background, a selected line highlighted.
    FormEmergencyView emergency{form};
    emergency.setLogColours(true);
    list->setCurrentRow(198);
    QApplication::processEvents();
    const QImage shot = list->viewport()->grab().toImage();
    const QRect selected = list->visualRect(198), newest = list->visualRect(199);
    EXPECT_EQ(shot.pixelColor(list->viewport()->width() - 2, selected.center().y()),
              list->palette().color(list->isActiveWindow() ? QPalette::Active : QPalette::Inactive,
                                    QPalette::Highlight));
    bool textDrawn = false;
    for (int x = 0; x < 200 && !textDrawn; ++x)
        for (int y = newest.top(); y <= newest.bottom(); ++y)
            textDrawn = textDrawn || shot.pixelColor(x, y).green() > 128;  // yellow text on red
    EXPECT_TRUE(textDrawn);
    EXPECT_EQ(shot.pixelColor(list->viewport()->width() - 2, newest.center().y()), QColor(255, 0, 0));
}

// The user browses with the mouse and the keys: a click selects the line under it, the arrow keys, Page Up and
// Home move the selection and keep it in view, a click below the last line clears the selection.
TEST_F(EventLogList, TheUserSelectsLinesWithTheMouseAndTheKeys) {
    form.resize(600, 400);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    LogListWidget* list = form.List1;
    for (int i = 0; i < 60; ++i)
        log.addText1("line " + std::to_string(i));
    const int top = list->topIndex();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(top + 1).center());
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->selectedIndex(), top + 1);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->selectedIndex(), top - 1);
    EXPECT_EQ(list->topIndex(), top - 1);  // scrolled by one line to keep it in view
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), top);
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(list->selectedIndex(), 0);
    EXPECT_EQ(list->topIndex(), 0);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->selectedIndex(), 59);
    EXPECT_TRUE(list->showsLast());

    // A new line while the newest is selected: it scrolls into view and the selection is cleared.
    log.addText1("line 60");
    EXPECT_EQ(list->selectedIndex(), -1);
    EXPECT_TRUE(list->showsLast());

    list->clear();
    log.addText1("only line");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(0).center());
    EXPECT_EQ(list->selectedIndex(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(3).center());
    EXPECT_EQ(list->selectedIndex(), -1);
}

TEST_F(EventLogList, ErrorLinesShowOnTheSplashUntilTheWindowIsVisible) {
    log.addText1("<ERROR> Main (Overflow)");
    EXPECT_EQ(splash.Label1->text(), "<ERROR> Main (Overflow)");
    EXPECT_EQ(beeper.beeps, std::vector<Beep>{Beep::Information});
    form.show();
    log.addText1("<ERROR> later");
    EXPECT_EQ(splash.Label1->text(), "<ERROR> Main (Overflow)");
}

TEST_F(EventLogList, LogTextIsShownAsPlainText) {
    log.addText1("<b>not bold</b>");
    EXPECT_TRUE(form.List1->text(0).endsWith("<b>not bold</b>"));
}

// A resize keeps the newest message and the newest event in view when they were in view: making the
// window smaller (or larger again) leaves the last lines of both lists on the screen. A list the user has
// scrolled back keeps showing what it showed.
TEST_F(EventLogList, AResizeKeepsTheNewestLinesInViewWhenTheyWereInView) {
    QTemporaryDir dir;
    settings.msgFile = dir.filePath(QStringLiteral("messages.txt")).toStdString();
    form.Form1_Load();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (int i = 0; i < 40; ++i)
        form.addRichText("Dispatch", "message " + std::to_string(i) + " with some words to wrap the line");
    for (int i = 0; i < 100; ++i)
        log.addText1("line " + std::to_string(i));
    MessageView* view = form.RichTextBox1;
    LogListWidget* events = form.List1;
    auto messageInView = [&](QTextCursor::MoveOperation where) {
        QTextCursor c(view->document());
        c.movePosition(where);
        return view->viewport()->rect().contains(view->cursorRect(c));
    };
    auto eventInView = [&](int row) {
        return events->viewport()->rect().contains(events->visualRect(row));
    };
    QApplication::processEvents();
    ASSERT_TRUE(messageInView(QTextCursor::End));
    ASSERT_FALSE(messageInView(QTextCursor::Start));
    ASSERT_TRUE(eventInView(events->count() - 1));
    ASSERT_FALSE(eventInView(0));

    // The event log keeps its height until the window is too low for it (below about 300 pixels).
    const QSize sizes[] = {{600, 450}, {500, 270}, {733, 600}, {560, 250}};
    for (const QSize& size : sizes) {
        form.resize(size);
        QTest::qWait(20);  // the view lays its text out again in steps
        EXPECT_TRUE(messageInView(QTextCursor::End)) << size.width() << "x" << size.height();
        EXPECT_TRUE(eventInView(events->count() - 1)) << size.width() << "x" << size.height();
    }

    // Scrolled back to the first lines: a resize leaves them in view.
    view->verticalScrollBar()->setValue(0);
    events->setTopIndex(0);
    form.resize(520, 400);
    QTest::qWait(20);
    EXPECT_TRUE(messageInView(QTextCursor::Start));
    EXPECT_TRUE(eventInView(0));
}

}  // namespace
}  // namespace tarvik
