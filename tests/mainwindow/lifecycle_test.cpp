// The main window's life: the saved geometry and its clamps, the exit question and the orderly shutdown;
// its menus and toolbar, and the message history command.
#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "mainwindow/form1_fixture.h"
#include "ui/mainwindow/messageview.h"
#include "ui/mainwindow/waitpointer.h"
#include "ui/mainwindow/windowgeometry.h"
#include "support/fake_serial_port.h"

namespace tarvik {
namespace {

using test::Form1Fixture;
using LifeCycleTest = Form1Fixture;

std::vector<std::string> windowWrites(const test::FakeSettingsIO& io) {
    std::vector<std::string> out;
    for (const auto& [section, key, value] : io.writes)
        if (section == "WINDOW") out.push_back(key + "=" + value);
    return out;
}

// ---- geometry -------------------------------------------------------------------------------------------

TEST(PlacementTest, ReadValuesAreClampedToAUsableWindow) {
    // A 1920 x 1080 pixel screen at 15 twips per pixel.
    const double sw = 28800, sh = 16200;
    struct Row {
        WindowPlacement in, out;
    };
    const Row rows[] = {
        {{0, 11000, 9000, 105, 105}, {0, 11000, 9000, 105, 105}},          // the defaults
        {{0, 0, 100, 105, 105}, {0, 1000, 500, 105, 105}},                 // too small
        {{3, 11000, 9000, 105, 105}, {0, 11000, 9000, 105, 105}},          // unknown state
        {{-1, 11000, 9000, 105, 105}, {0, 11000, 9000, 105, 105}},         // unknown state
        {{1, 11000, 9000, 105, 105}, {1, 11000, 9000, 105, 105}},          // minimised stays
        {{0, 11000, 9000, -20000, 105}, {0, 11000, 9000, -10520, 105}},    // off the left edge
        {{0, 11000, 9000, 105, -20000}, {0, 11000, 9000, 105, -8520}},     // off the top edge
        {{0, 11000, 9000, 40000, 20000}, {0, 11000, 9000, 28320, 15450}},  // off right and bottom
        {{0, 2147483647, 9000, -2147483647, 105}, {0, 2147483647, 9000, -2147483167, 105}},  // no overflow
        {{0, 1000, 500, -2147483647, -2147483647}, {0, 1000, 500, -520, -20}},
    };
    for (const Row& r : rows) {
        WindowPlacement p = r.in;
        clampPlacement(p, sw, sh);
        EXPECT_EQ(p.formState, r.out.formState);
        EXPECT_EQ(p.formWidth, r.out.formWidth);
        EXPECT_EQ(p.formHeight, r.out.formHeight);
        EXPECT_EQ(p.formLeft, r.out.formLeft) << r.in.formLeft;
        EXPECT_EQ(p.formTop, r.out.formTop) << r.in.formTop;
    }
}

TEST(PlacementTest, TwipsFollowTheScreenResolution) {
    EXPECT_EQ(twipsToPixels(11000, 15), 733);         // 96 dpi
    EXPECT_EQ(twipsToPixels(11000, 12), 917);         // 120 dpi
    EXPECT_EQ(pixelsToTwips(733, 11000, 15), 11000);  // a value read keeps its twips
    EXPECT_EQ(pixelsToTwips(734, 11000, 15), 11010);  // a changed one is converted
    EXPECT_EQ(pixelsToTwips(-701, -10520, 15), -10520);
    EXPECT_EQ(singleText(915), "915");
    EXPECT_EQ(singleText(915.5), "915.5");
    EXPECT_EQ(singleText(-60), "-60");
    EXPECT_EQ(singleText(16777217.0), "16777216");  // single precision
}

TEST_F(LifeCycleTest, WithoutAWindowSectionTheWindowOpensAtTheDefaults) {
    load();
    EXPECT_EQ(form->windowTitle(), "Tarvik");
    EXPECT_EQ(form->pos(), QPoint(7, 7));      // the frame's corner at 105, 105 twips (96 dpi)
    EXPECT_EQ(form->size(), QSize(733, 600));  // the inner size, 11000 x 9000 twips
    EXPECT_EQ(form->windowState(), Qt::WindowNoState);
    EXPECT_EQ(form->normalWidth, 11000);
    EXPECT_EQ(form->normalHeight, 9000);
    EXPECT_EQ(form->normalLeft, 105);
    EXPECT_EQ(form->normalTop, 105);
    EXPECT_EQ(form->barPosY, 915);
    EXPECT_EQ(form->barPosY2, 2070);
    EXPECT_EQ(form->barPosX, 4000);
    EXPECT_EQ(form->barPosX2, 3870);
    EXPECT_EQ(form->lastWindowState, 0);
    EXPECT_TRUE(log.lines.empty());

    // The status list: report view, hidden headers, "Property" 6 pixels wide and the zero-width "Sort".
    QTreeWidget* list = form->ListView2;
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), "Property");
    EXPECT_EQ(list->headerItem()->text(1), "Sort");
    EXPECT_EQ(list->columnWidth(0), 6);
    EXPECT_TRUE(list->isColumnHidden(1));
    EXPECT_TRUE(list->header()->isHidden());
    EXPECT_FALSE(list->isSortingEnabled());

    EXPECT_EQ(form->Text1->font().pointSize(), 10);
    EXPECT_TRUE(form->Text1->font().bold());
    EXPECT_TRUE(form->Timer7->isActive());
    EXPECT_EQ(form->Timer7->interval(), 500);
    EXPECT_TRUE(form->Timer12->isActive());
    EXPECT_EQ(form->Timer12->interval(), 60000);
    EXPECT_FALSE(form->fileTimer->isActive());
}

// At start-up the keys go to the compose box: it has the focus and shows its caret (a dark line where
// the caret is in the empty box), and the read-only message view has no caret of its own.
TEST_F(LifeCycleTest, TheComposeBoxHasTheFocusAndShowsItsCaretAtStartUp) {
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // a steady caret: what is drawn does not depend on the moment
    load();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->Text1);
    EXPECT_FALSE(form->RichTextBox1->hasFocus());

    const QImage shown = form->Text1->viewport()->grab().toImage();
    const QRect caret = form->Text1->cursorRect();
    int darkest = 255;
    for (int y = caret.top(); y <= caret.bottom(); ++y)
        for (int x = caret.left(); x <= caret.right(); ++x)
            if (shown.rect().contains(x, y)) darkest = std::min(darkest, qGray(shown.pixel(x, y)));
    QApplication::setCursorFlashTime(flashTime);
    EXPECT_LT(darkest, 80);
}

TEST_F(LifeCycleTest, AStateOutside16BitsIsLoggedAndTheOtherKeysStillCount) {
    io.set("WINDOW", "FormState", "70000");
    io.set("WINDOW", "FormWidth", "12000");
    io.set("WINDOW", "FormTop", "-20000");
    load();
    EXPECT_EQ(log.lines, std::vector<std::string>{"<ERROR> Form1_Load (Overflow)"});
    EXPECT_EQ(form->windowState(), Qt::WindowNoState);
    EXPECT_EQ(form->normalWidth, 12000);
    EXPECT_EQ(form->normalTop, -8520);
}

TEST_F(LifeCycleTest, TheSavedStateIsApplied) {
    io.set("WINDOW", "FormState", "2");
    load();
    EXPECT_TRUE(form->isMaximized());
    EXPECT_EQ(form->lastWindowState, 2);
    EXPECT_EQ(form->normalWidth, 11000);  // the normal rectangle is the one read

    io.set("WINDOW", "FormState", "1");  // written by hand: the window opens minimised
    load();
    EXPECT_TRUE(form->isMinimized());
    EXPECT_EQ(form->lastWindowState, 0);
}

TEST_F(LifeCycleTest, WhatIsReadIsWrittenBackUnchanged) {
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"FormState", "0"},   {"FormWidth", "11111"}, {"FormHeight", "8888"},
        {"FormLeft", "301"},  {"FormTop", "452"},     {"BarPosY", "1500"},
        {"BarPosY2", "2500"}, {"BarPosX", "4001"},    {"BarPosX2", "3900"},
    };
    for (const auto& [k, v] : keys)
        io.set("WINDOW", k, v);
    load();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->close();
    std::vector<std::string> expected;
    for (const auto& [k, v] : keys)
        expected.push_back(k + "=" + v);
    EXPECT_EQ(windowWrites(io), expected);  // in this order, and the window did not grow
}

TEST_F(LifeCycleTest, AMovedOrSizedWindowIsSavedInTwips) {
    load();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->resize(800, 500);  // the inner size
    form->move(20, 30);      // the frame's corner
    QApplication::processEvents();
    form->close();
    EXPECT_EQ(windowWrites(io), (std::vector<std::string>{"FormState=0", "FormWidth=12000", "FormHeight=7500",
                                                          "FormLeft=300", "FormTop=450", "BarPosY=915",
                                                          "BarPosY2=2070", "BarPosX=4000", "BarPosX2=3870"}));
}

// ---- exit question --------------------------------------------------------------------------------------

TEST_F(LifeCycleTest, TheExitQuestionDependsOnWhatIsWaiting) {
    const std::string plain = "Are you sure you want to exit?";
    const std::string message = "Are you sure you want to exit? (Current message will be cancelled)";
    const std::string file = "Are you sure you want to exit? (Current file will be cancelled)";
    const std::string history =
        "You have message history data waiting to be written to file. Are you sure you want to exit? "
        "(History data will be lost)";
    load();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto ask = [&] {
        dialogs.answers = {false};
        form->close();
        EXPECT_TRUE(form->isVisible());  // No keeps the window
        EXPECT_TRUE(dialogs.questions.back().defaultYes);
        EXPECT_FALSE(dialogs.questions.back().cancelYes);
        return dialogs.questions.back().text;
    };

    EXPECT_EQ(ask(), plain);

    form->Text1->setText("hello");
    form->SendClick();
    EXPECT_EQ(ask(), message);

    form->SendClick();  // cancel
    form->lockForFile("a.bin");
    link.fileRunning = true;
    EXPECT_EQ(ask(), file);

    settings.msgFile = dir.filePath("missing/h.txt").toStdString();
    form->addRichText("Dispatch", "x");  // history waits, and a file is still in flight
    EXPECT_EQ(ask(), history);

    dialogs.answers = {false};
    form->exitChoice->trigger();  // E&xit asks as well
    EXPECT_EQ(dialogs.questions.size(), 5u);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "Saving Settings..."), 0);
    EXPECT_TRUE(io.writes.empty());
}

TEST_F(LifeCycleTest, AMinimisedWindowIsRestoredBeforeTheQuestionAndSavedRestored) {
    load();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->setWindowState(Qt::WindowMaximized);
    form->setWindowState(Qt::WindowMinimized);
    ASSERT_EQ(form->lastWindowState, 2);
    bool minimisedWhileAsked = true;
    dialogs.whileOpen = [&] { minimisedWhileAsked = form->isMinimized(); };
    dialogs.answers = {false};
    form->close();
    EXPECT_FALSE(minimisedWhileAsked);
    EXPECT_TRUE(form->isMaximized());

    form->setWindowState(Qt::WindowMinimized);
    dialogs.answers = {true};
    form->close();
    ASSERT_FALSE(io.writes.empty());
    EXPECT_EQ(windowWrites(io).front(), "FormState=2");
}

TEST(WaitPointerTest, AnHourglassDrawnByTheProgramWithItsHotSpotInTheMiddle) {
    const QCursor& pointer = waitPointer();
    EXPECT_EQ(pointer.shape(), Qt::BitmapCursor);  // not the desktop theme's animated pointer
    EXPECT_EQ(&pointer, &waitPointer());           // made once
    const QImage image = pointer.pixmap().toImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(pointer.hotSpot(), QPoint(16, 16));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);    // transparent around the glass
    EXPECT_EQ(qAlpha(image.pixel(16, 3)), 255);  // the top bar
    EXPECT_EQ(image.pixel(16, 3) & 0xffffff, 0u);
    EXPECT_EQ(qAlpha(image.pixel(16, 7)), 255);  // the white glass
    EXPECT_EQ(image.pixel(16, 7) & 0xffffff, 0xffffffu);
}

TEST_F(LifeCycleTest, AHiddenWindowClosesWithoutAQuestion) {
    load();
    form->close();
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(log.lines.back(), "<STOP> Tarvik stopped");
}

TEST_F(LifeCycleTest, YesShutsDownInOrderAndEndsWithTheStopLine) {
    std::vector<std::string> events;
    std::vector<std::unique_ptr<test::FakeSerialPort>> owned;
    std::vector<test::FakeSerialPort*> ports;
    for (int n = 1; n <= 5; ++n) {
        owned.push_back(std::make_unique<test::FakeSerialPort>());
        ports.push_back(owned.back().get());
        ports.back()->open = false;
        ports.back()->onClose = [&events, n] { events.push_back("close " + std::to_string(n)); };
    }
    form = std::make_unique<Form1>(Form1Services{log, beeper, clock, settings, io, dialogs, link,
                                                 [&](int n) -> SerialPort* { return ports[n - 1]; }});
    form->Form1_Load();
    EXPECT_EQ(form->serComm1, ports[0]);
    EXPECT_EQ(form->serComm5, ports[4]);
    ports[1]->open = ports[3]->open = true;
    form->closeSockets = [&] {
        // The unload shows the program's own wait pointer meanwhile.
        const QCursor* pointer = QApplication::overrideCursor();
        events.push_back(pointer && pointer->pixmap().cacheKey() == waitPointer().pixmap().cacheKey()
                             ? "sockets, waiting"
                             : "sockets");
    };
    form->onUnloaded = [&] { events.push_back("unloaded after: " + log.lines.back()); };
    form->Timer1->start();
    form->Timer2->start();
    QDialog other;
    other.show();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    log.lines.clear();

    dialogs.answers = {true};
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(other.isVisible());  // every other window is unloaded too
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Saving Settings...", "Unloading Winsocks...",
                                                   "Unloading Forms...", "<STOP> Tarvik stopped"}));
    EXPECT_EQ(events, (std::vector<std::string>{"sockets, waiting", "close 2", "close 4",
                                                "unloaded after: <STOP> Tarvik stopped"}));
    EXPECT_EQ(windowWrites(io).size(), 9u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---- menus and toolbar ----------------------------------------------------------------------------------

TEST_F(LifeCycleTest, MenusAndToolbarCarryTheirCaptions) {
    load();
    const std::pair<const char*, const char*> items[] = {
        {"mnuFileSend", "&Send File"},           {"exitChoice", "E&xit"},
        {"mnuViewMessages", "&Message History"}, {"optionsChoice", "&Options..."},
        {"emgChoice", "&Activate Emergency"},    {"reportChoice", "&Configure..."},
        {"mnuReportResend", "&Resend Now"},      {"mnuMapZoomIn", "Zoom &In"},
        {"mnuMapZoomOut", "Zoom &Out"},          {"mnuMapCurrent", "&Go To Current Location"},
        {"mnuMapFollow", "&Follow Me"},          {"aboutChoice", "&About..."},
    };
    for (const auto& [name, caption] : items) {
        auto* a = form->findChild<QAction*>(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->text(), caption);
        EXPECT_TRUE(a->shortcut().isEmpty()) << name;
    }
    const std::pair<const char*, const char*> menus[] = {
        {"FileMenu", "&File"}, {"ViewMenu", "&View"}, {"mnuReporting", "&Reporting"},
        {"mnuMap", "&Map"},    {"HelpMenu", "&Help"},
    };
    for (const auto& [name, caption] : menus)
        EXPECT_EQ(form->findChild<QMenu*>(name)->title(), caption);
    EXPECT_FALSE(form->mnuMap->menuAction()->isVisible());  // no map loaded

    struct Button {
        const char* caption;
        const char* tip;
        bool visible;
    };
    const Button buttons[] = {
        {"Emergency", "Trigger Emergency Reports", true},
        {"", "", false},
        {"Go To ", "Go to my current location on map", false},
        {"Follow", "Follow me on map", false},
        {"Zoom Out", "Zoom out on map", false},
        {"Zoom In", "Zoom in on map", false},
        {"Messages", "Messages", true},  // no tip of its own: the toolkit shows the caption
    };
    for (int i = 1; i <= 7; ++i) {
        QAction* a = form->toolbarButton(i);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isSeparator(), i == 2);
        if (i != 2) {
            EXPECT_EQ(a->text(), buttons[i - 1].caption);
            EXPECT_EQ(a->toolTip(), buttons[i - 1].tip) << i;
        }
        EXPECT_EQ(a->isVisible(), buttons[i - 1].visible) << i;
    }
}

TEST_F(LifeCycleTest, ToolbarButtonsRunTheirCommands) {
    load();
    settings.msgFile = dir.filePath("none.txt").toStdString();
    form->Toolbar_Click(2);  // the separator
    form->Toolbar_Click(9);
    EXPECT_TRUE(log.lines.empty());
    form->toolbarButton(7)->trigger();
    EXPECT_EQ(log.lines, std::vector<std::string>{"<WARNING> Could not find message history file '" +
                                                  settings.msgFile + "'"});
    int resets = 0;
    form->resetProbeDelays = [&] { ++resets; };
    form->mnuReportResend->trigger();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(log.lines.size(), 1u);  // "&Resend Now" logs nothing
}

// ---- the message history command ------------------------------------------------------------------------

struct ViewHistoryTest : Form1Fixture {
    QByteArray oldPath = qgetenv("PATH");
    void TearDown() override { qputenv("PATH", oldPath); }
    // A stand-in xdg-open first on PATH that writes its argument count and arguments to `out` and ends with
    // `exitCode`.
    QString stub(int exitCode = 0) {
        QDir bin(dir.filePath("bin"));
        bin.mkpath(".");
        QFile script(bin.filePath("xdg-open"));
        script.open(QIODevice::WriteOnly);
        script.write(
            "#!/bin/sh\nout=\"$0.out\"\nprintf '%s\\n' \"$#\" > \"$out.tmp\"\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\nmv \"$out.tmp\" \"$out\"\n" +
            QByteArray("exit ") + QByteArray::number(exitCode) + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + oldPath);
        return bin.filePath("xdg-open.out");
    }
};

TEST_F(ViewHistoryTest, ThePathReachesTheDesktopHandlerAsOneArgument) {
    const QString out = stub();
    const QString name = QStringLiteral("my messages; $(touch pwned) `touch pwned2` 'q' \"dq\" $HOME.txt");
    settings.msgFile = dir.filePath(name).toStdString();
    QFile(QString::fromStdString(settings.msgFile)).open(QIODevice::WriteOnly);
    load();
    form->mnuViewMessages->trigger();

    QElapsedTimer t;
    t.start();
    while (!QFile::exists(out) && t.elapsed() < 5000)
        QTest::qWait(20);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "1\n" + dir.filePath(name) + "\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists(dir.filePath("bin/pwned")));
    QTest::qWait(1200);  // the handler's end is seen: it succeeded, so nothing is said
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(dialogs.infos.empty());
}

// Without a handler the driver is told in a box, whether the opener is missing or finds nothing to show
// the file with (what xdg-open says with its exit code, 3 for "no method available").
TEST_F(ViewHistoryTest, AHandlerThatCannotStartOrFailsIsToldInABox) {
    QFile(QString::fromStdString(settings.msgFile)).open(QIODevice::WriteOnly);
    const std::string box = "Could not open message history file '" + settings.msgFile + "'";
    load();
    {
        QDir(dir.path()).mkpath("empty");
        qputenv("PATH", dir.filePath("empty").toLocal8Bit());
        form->viewHistory();
        EXPECT_EQ(log.lines, std::vector<std::string>{"<ERROR> Could not load xdg-open"});
        EXPECT_EQ(dialogs.infos, std::vector<std::string>{box});
    }
    log.lines.clear();
    dialogs.infos.clear();
    {
        qputenv("PATH", oldPath);
        const QString out = stub(3);
        form->toolbarButton(7)->trigger();  // "Messages"
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.infos.empty(); }, 10000));
        EXPECT_TRUE(QFile::exists(out));
        EXPECT_EQ(dialogs.infos, std::vector<std::string>{box});
        EXPECT_EQ(log.lines, std::vector<std::string>{"<ERROR> Could not open message history file '" +
                                                      settings.msgFile + "' (xdg-open: exit code 3)"});
    }
}

}  // namespace
}  // namespace tarvik
