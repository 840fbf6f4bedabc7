// The information and yes/no boxes on the offscreen platform, driven by keys and clicks while their
// modal loop runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "ui/dialogs/frminfo.h"
#include "ui/dialogs/frmyesno.h"
#include "ui/dialogs/qtdialogs.h"
#include "platform/twips.h"
#include "support/fakes.h"
#include "support/modal.h"

namespace tarvik {
namespace {

// Runs `action` once the box is shown and active, from inside its modal loop.
void whenShown(QDialog* box, std::function<void()> action) {
    // The timer has no parent, so it must delete itself on both ways out: when the box is gone and
    // when the action is due.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, box = QPointer<QDialog>(box), action] {
        // The QPointer turns null when the dialog is destroyed, so a box that never came up ends
        // the polling instead of leaving a dangling pointer.
        if (!box) {
            poll->deleteLater();
            return;
        }
        // Being visible is not enough. The box must also be the active modal widget and hold the
        // active window, so that key events sent by the action meet the state a user would meet.
        if (!box->isVisible() || QApplication::activeModalWidget() != box || !box->isActiveWindow()) return;
        // Stopping comes before the action, because an action that runs the event loop itself
        // would otherwise let the timer fire again and start it a second time.
        poll->stop();
        poll->deleteLater();
        action();
    });
    // This returns at once. The timer can only fire when an event loop runs, so callers arrange
    // the action first and enter exec() afterwards.
    poll->start(5);
}

// For boxes that the code under test creates itself: the test has no pointer beforehand, so the
// action receives the dialog as its argument.
void whenAnyBoxShown(std::function<void(QDialog*)> action) {
    test::whenModalShown(std::move(action));
}

void typeKey(QDialog* box, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // A key goes to the child with the focus, as from a real keyboard. A key the child does not
    // use travels up to the dialog, which is how Esc reaches it.
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(target, key, mods);
}

// The test framework builds a new fixture for each test, so the log and the beep list start empty,
// but they are shared by the boxes within one test.
struct Boxes : ::testing::Test {
    test::RecordingLog log;
    test::RecordingBeeper beeper;
};

// KeyY and Keyy differ in the case of the typed letter. Enter is the keypad key and Return the
// main one, which Qt reports as different keys.
enum class Act { KeyY, Keyy, KeyN, Keyn, Enter, Return, Esc, CloseBox, ClickYes, ClickNo, AltY, AltN };

// Shows the box modally, performs one act on it and returns the answer. The act is queued first
// because exec() blocks until the box is hidden.
bool run(frmYesNo& box, Act act) {
    whenShown(&box, [&box, act] {
        switch (act) {
            case Act::KeyY:
                QTest::keyClicks(box.focusWidget(), "Y");
                break;
            case Act::Keyy:
                QTest::keyClicks(box.focusWidget(), "y");
                break;
            case Act::KeyN:
                QTest::keyClicks(box.focusWidget(), "N");
                break;
            case Act::Keyn:
                QTest::keyClicks(box.focusWidget(), "n");
                break;
            case Act::Enter:
                typeKey(&box, Qt::Key_Enter);
                break;
            case Act::Return:
                typeKey(&box, Qt::Key_Return);
                break;
            case Act::Esc:
                typeKey(&box, Qt::Key_Escape);
                break;
            case Act::CloseBox:
                // Closing the native window sends the dialog a close event, the same route as the
                // close button in the title bar, so the box has to work out the answer itself.
                box.windowHandle()->close();
                break;
            case Act::ClickYes:
                QTest::mouseClick(box.Command1, Qt::LeftButton);
                break;
            case Act::ClickNo:
                QTest::mouseClick(box.Command2, Qt::LeftButton);
                break;
            case Act::AltY:
                // Tests the mnemonics from the captions "&Yes" and "&No", a different path from
                // the plain letters above.
                typeKey(&box, Qt::Key_Y, Qt::AltModifier);
                break;
            case Act::AltN:
                typeKey(&box, Qt::Key_N, Qt::AltModifier);
                break;
        }
    });
    // A box that does not answer is closed by the guard below and fails the expectation of the caller.
    QTimer::singleShot(5000, &box, [&box] { box.hide(); });
    box.exec();
    // Readable after exec() because the caller owns the box, which is hidden and not destroyed.
    return box.responseYes;
}

// The table separates the two flags: defaultYes decides what Enter gives, cancelYes what Esc and
// the close box give, and letters and clicks give their own answer whatever the flags say.
TEST_F(Boxes, YesNoAnswersFollowKeysButtonsAndTheCloseBox) {
    struct {
        bool defaultYes, cancelYes;
        Act act;
        bool expected;
    } cases[] = {
        // the exit question: Yes by default, No on Esc and on the close box
        {true, false, Act::Enter, true},
        {true, false, Act::Return, true},
        {true, false, Act::Esc, false},
        {true, false, Act::CloseBox, false},
        {true, false, Act::KeyN, false},
        {true, false, Act::Keyn, false},
        {true, false, Act::KeyY, true},
        {true, false, Act::Keyy, true},
        {true, false, Act::ClickNo, false},
        {true, false, Act::ClickYes, true},
        {true, false, Act::AltN, false},
        {true, false, Act::AltY, true},
        // the waypoint deletion: No by default
        {false, false, Act::Enter, false},
        {false, false, Act::Esc, false},
        {false, false, Act::KeyY, true},
        {false, false, Act::AltY, true},
        // Yes as the cancel button
        {false, true, Act::Esc, true},
        {false, true, Act::CloseBox, true},
        {false, true, Act::KeyN, false},
    };
    for (const auto& c : cases) {
        // A fresh box for each case keeps focus and answer from carrying over.
        frmYesNo box(log);
        box.Label1->setText(QStringLiteral("Are you sure?"));
        box.defaultYes = c.defaultYes;
        box.cancelYes = c.cancelYes;
        box.responseYes = !c.expected;  // the answer must be written, not left over
        // Text and flags are set before update(), which brings the layout and the default button
        // in line with them.
        box.update();
        bool got = run(box, c.act);
        // The act is printed as its position in the enum, counted from 0: act 7 in a failure
        // message is CloseBox, act 11 is AltN.
        EXPECT_EQ(got, c.expected) << "defaultYes " << c.defaultYes << " cancelYes " << c.cancelYes << " act "
                                   << int(c.act);
        EXPECT_TRUE(box.isHidden());
    }
    // The log is shared by the whole table, so this one check covers each case: answering a
    // question writes no log line.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Boxes, YesNoFocusStartsOnTheDefaultButton) {
    for (bool defaultYes : {true, false}) {
        frmYesNo box(log);
        box.defaultYes = defaultYes;
        box.update();
        // Focus and default state are noted inside the modal loop, while the box is active, and
        // compared after it has closed.
        QWidget* focus = nullptr;
        bool yesDefault = false;
        whenShown(&box, [&] {
            focus = box.focusWidget();
            yesDefault = box.Command1->isDefault();
            // The letter only serves to end the loop; its answer is not checked here.
            QTest::keyClicks(box.focusWidget(), "n");
        });
        box.exec();
        EXPECT_EQ(focus, defaultYes ? box.Command1 : box.Command2);
        EXPECT_EQ(yesDefault, defaultYes);
    }
}

TEST_F(Boxes, YesNoCloseBoxHidesAndTheCallerUnloadsLater) {
    frmYesNo box(log);
    box.update();
    // The flags keep the values the box was constructed with, and the answer is read from the box
    // below.
    run(box, Act::CloseBox);
    EXPECT_TRUE(box.isHidden());
    EXPECT_FALSE(box.responseYes);
    EXPECT_EQ(box.Label1->text(), "Are you sure you want to exit?");  // still loaded, design text kept
    EXPECT_TRUE(box.close());                                         // the caller's close goes through
}

TEST_F(Boxes, TimersKeepTickingWhileABoxIsOpen) {
    QTimer mainTimer;
    int ticks = 0;
    QObject::connect(&mainTimer, &QTimer::timeout, [&] { ++ticks; });
    mainTimer.start(20);

    frmYesNo box(log);
    box.update();
    int ticksWhenShown = -1;
    whenShown(&box, [&] {
        ticksWhenShown = ticks;
        // The answer is held back for 300 ms while the modal loop runs. At one tick each 20 ms
        // that allows about 15 ticks, so asking for 5 leaves room for a slow machine.
        QTimer::singleShot(300, &box, [&] { QTest::keyClicks(box.focusWidget(), "y"); });
    });
    box.exec();
    EXPECT_TRUE(box.responseYes);
    EXPECT_GE(ticks - ticksWhenShown, 5);

    // The same check through the service, which creates its own box; the count restarts so that
    // ticks from the first half do not help.
    ticks = 0;
    QtDialogs dialogs(log, beeper, [] { return nullptr; });
    // Passing the box as context cancels the delayed key if the box is destroyed first.
    whenAnyBoxShown([](QDialog* b) { QTimer::singleShot(300, b, [b] { typeKey(b, Qt::Key_Return); }); });
    dialogs.showInfo("Port COM3 could not be opened", false);
    EXPECT_GE(ticks, 5);
}

TEST_F(Boxes, LayoutFollowsTheMessage) {
    // Each length is converted to pixels by itself and the results are added, because converting a
    // sum could round to a different pixel.
    const int px200 = twipsToPixels(200), px495 = twipsToPixels(495), px210 = twipsToPixels(210);
    frmInfo one(beeper);
    one.Label1->setText(QStringLiteral("Short message"));
    one.update(false);
    // A short message keeps the label at its base height, which the longer text is then measured
    // against.
    EXPECT_EQ(one.Label1->height(), px210);
    EXPECT_EQ(one.Command1->y(), one.Label1->y() + one.Label1->height() + px200);
    EXPECT_EQ(one.height(), one.Command1->y() + px495);
    EXPECT_EQ(one.width(), twipsToPixels(5055));

    frmInfo longer(beeper);
    // Six copies of a 41-character sentence, 246 characters, are enough to wrap over more than two
    // lines. The label grows in height while its width stays.
    longer.Label1->setText(QString(QStringLiteral("A message longer than the label is wide. ")).repeated(6));
    longer.update(false);
    EXPECT_EQ(longer.Label1->width(), one.Label1->width());
    EXPECT_GT(longer.Label1->height(), 2 * px210);
    EXPECT_EQ(longer.Command1->y(), longer.Label1->y() + longer.Label1->height() + px200);
    EXPECT_EQ(longer.height(), longer.Command1->y() + px495);
    EXPECT_EQ(longer.minimumSize(), longer.maximumSize());  // fixed size

    frmYesNo yn(log);
    yn.Label1->setText(QStringLiteral("Delete waypoint 12? ").repeated(5));
    yn.update();
    EXPECT_GT(yn.Label1->height(), px210);
    // The positions form a chain: the label's height moves the buttons down, and the form's height
    // follows from the button's top.
    EXPECT_EQ(yn.Command1->y(), yn.Label1->y() + yn.Label1->height() + px200);
    EXPECT_EQ(yn.Command2->y(), yn.Command1->y());
    EXPECT_EQ(yn.height(), yn.Command1->y() + px495);
    EXPECT_EQ(yn.width(), twipsToPixels(3255));

    // Captions, fonts and window decorations of both.
    for (QDialog* d : {static_cast<QDialog*>(&one), static_cast<QDialog*>(&yn)}) {
        EXPECT_EQ(d->windowTitle(), "Tarvik");
        EXPECT_DOUBLE_EQ(d->font().pointSizeF(), 8.25);
        // The mask holds both bits, so the check fails if either button is present.
        EXPECT_FALSE(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    }
    EXPECT_EQ(one.Command1->text(), "Ok");
    EXPECT_EQ(yn.Command1->text(), "&Yes");
    EXPECT_EQ(yn.Command2->text(), "&No");
}

TEST_F(Boxes, TextFromOutsideIsShownAsItIs) {
    // Tags and an entity would make a label that detects its format by itself switch to rich text.
    const QString odd = QStringLiteral("<b>File not found</b> '/tmp/<i>x</i>&amp;.dat'");
    frmInfo info(beeper);
    info.Label1->setText(odd);
    frmYesNo yn(log);
    yn.Label1->setText(odd);
    for (QLabel* l : {info.Label1, yn.Label1}) {
        // The format check is the one that counts, since text() returns the original string even
        // when a label renders it as markup.
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        EXPECT_EQ(l->text(), odd);
    }
}

TEST_F(Boxes, InfoClosesOnOkEnterAndEscAndBeepsOnlyWhenAsked) {
    for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
        frmInfo box(beeper);
        box.Label1->setText(QStringLiteral("Could not open file"));
        box.update(false);
        whenShown(&box, [&] { typeKey(&box, key); });
        QTimer::singleShot(5000, &box, [&box] { box.hide(); });
        QElapsedTimer t;
        t.start();
        box.exec();
        // The guard hides a stuck box after 5 seconds, which would satisfy isHidden(). The 4
        // second limit is what tells a real answer from the guard.
        EXPECT_LT(t.elapsed(), 4000) << key;
        EXPECT_TRUE(box.isHidden());
    }
    EXPECT_TRUE(beeper.beeps.empty());

    frmInfo beeping(beeper);
    // This box is never shown, so the beep comes from update() itself, whose default argument asks
    // for it.
    beeping.update();
    ASSERT_EQ(beeper.beeps.size(), 1u);
    EXPECT_EQ(beeper.beeps[0], Beep::Warning);
}

TEST_F(Boxes, InfoCentresOnTheScreenAndRestoresTheCallersPointer) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // The block limits the box's lifetime. Its constructor puts the arrow on Qt's stack of
        // override cursors, and its destructor must take it off again.
        frmInfo box(beeper);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        box.update(false);
        QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QPoint mine = box.geometry().center();
        // The distance is the sum of both axes; two pixels allow for halving odd and even sizes in
        // whole numbers.
        EXPECT_LE((mine - centre).manhattanLength(), 2);
    }
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    // With the test's own cursor removed the stack must be empty; an extra entry left by the box
    // would show here.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Boxes, DialogsServiceAsksWithTheOwnerAndReturnsTheAnswer) {
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    QtDialogs dialogs(log, beeper, [&] { return &owner; });

    QWidget* parent = nullptr;
    QString text;
    // Parent and text are copied while the box is open, since the service owns it and the test
    // cannot rely on it after the call.
    whenAnyBoxShown([&](QDialog* b) {
        parent = b->parentWidget();
        text = b->findChild<QLabel*>(QStringLiteral("Label1"))->text();
        QTest::keyClicks(b->focusWidget(), "y");
    });
    EXPECT_TRUE(dialogs.askYesNo("Delete waypoint 3?", false, false));
    EXPECT_EQ(parent, &owner);
    EXPECT_EQ(text, "Delete waypoint 3?");

    whenAnyBoxShown([](QDialog* b) { typeKey(b, Qt::Key_Escape); });
    // The last argument decides Esc and the close box: false gives No here, true gives Yes below,
    // although the argument before it is true in both calls.
    EXPECT_FALSE(dialogs.askYesNo("Exit?", true, false));
    whenAnyBoxShown([](QDialog* b) { b->windowHandle()->close(); });
    EXPECT_TRUE(dialogs.askYesNo("Exit?", true, true));

    whenAnyBoxShown([&](QDialog* b) {
        text = b->findChild<QLabel*>(QStringLiteral("Label1"))->text();
        typeKey(b, Qt::Key_Return);
    });
    dialogs.showInfo("File not found '/tmp/a b'");
    EXPECT_EQ(text, "File not found '/tmp/a b'");
    // One beep for the whole test: showInfo beeps when its second argument is left out, and the
    // three questions before it stayed silent.
    ASSERT_EQ(beeper.beeps.size(), 1u);
    EXPECT_TRUE(QApplication::topLevelWidgets().size() >= 1);
}

}  // namespace
}  // namespace tarvik
