// The select-all text boxes of the dialogs, driven by real key presses and mouse clicks on the offscreen
// platform: keyboard entry selects the whole text, a click places the caret.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include "ui/dialogs/selectallbox.h"

namespace tarvik {
namespace {

struct SelectAll : ::testing::Test {
    QDialog dialog;
    SelectAllBox* a = new SelectAllBox(&dialog);
    SelectAllBox* b = new SelectAllBox(&dialog);
    SelectAllBox* empty = new SelectAllBox(&dialog);
    QPushButton* button = new QPushButton(QStringLiteral("OK"), &dialog);

    void SetUp() override {
        a->setGeometry(10, 10, 200, 24);
        b->setGeometry(10, 40, 200, 24);
        empty->setGeometry(10, 70, 200, 24);
        button->setGeometry(10, 100, 80, 24);
        a->setText(QStringLiteral("4800,n,8,1"));
        b->setText(QStringLiteral("38400,n,8,1"));
        dialog.resize(240, 140);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    static bool wholeTextSelected(const QLineEdit* box) {
        return box->selectionStart() == 0 && box->selectedText() == box->text() && !box->text().isEmpty();
    }
};

TEST_F(SelectAll, OpeningTabAndShiftTabSelectTheWholeText) {
    // The dialog opened with `a` first in its tab order.
    ASSERT_TRUE(a->hasFocus());
    EXPECT_TRUE(wholeTextSelected(a));

    QTest::keyClick(a, Qt::Key_Tab);
    ASSERT_TRUE(b->hasFocus());
    EXPECT_TRUE(wholeTextSelected(b));
    QTest::keyClicks(b, "9600");  // typing replaces the old value
    EXPECT_EQ(b->text(), QStringLiteral("9600"));

    // Back into `a`, whose selection a click had removed meanwhile.
    a->deselect();
    QTest::keyClick(b, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(a->hasFocus());
    EXPECT_TRUE(wholeTextSelected(a));

    // An empty box: nothing to select, the caret at the start.
    QTest::keyClick(a, Qt::Key_Tab);
    QTest::keyClick(b, Qt::Key_Tab);
    ASSERT_TRUE(empty->hasFocus());
    EXPECT_FALSE(empty->hasSelectedText());
    EXPECT_EQ(empty->cursorPosition(), 0);
}

TEST_F(SelectAll, TheProgramsOwnMoveOfTheFocusSelectsTheWholeText) {
    b->setFocus(Qt::OtherFocusReason);  // as a dialog does after a failed check
    ASSERT_TRUE(b->hasFocus());
    EXPECT_TRUE(wholeTextSelected(b));
    a->setFocus();
    EXPECT_TRUE(wholeTextSelected(a));
}

TEST_F(SelectAll, AClickPlacesTheCaretWhereverTheFocusWas) {
    ASSERT_TRUE(a->hasFocus());
    // Into a box without the focus: the caret at the click, nothing selected.
    const QPoint middle(b->width() / 2, b->height() / 2);
    QTest::mouseClick(b, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(b->hasFocus());
    EXPECT_FALSE(b->hasSelectedText());
    EXPECT_EQ(b->cursorPosition(), b->cursorPositionAt(middle));
    EXPECT_FALSE(b->mousePressed());

    // Into the box that has the focus: the caret moves as in any box; a double click selects a word.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(2, middle.y()));
    EXPECT_EQ(b->cursorPosition(), 0);
    EXPECT_FALSE(b->hasSelectedText());
    QTest::mouseDClick(b, Qt::LeftButton, {}, QPoint(2, middle.y()));
    EXPECT_EQ(b->selectedText(), QStringLiteral("38400"));
}

TEST_F(SelectAll, ARightButtonPressSetsTheMarkAndSelectsNothing) {
    ASSERT_TRUE(a->hasFocus());
    b->setContextMenuPolicy(Qt::NoContextMenu);
    const QPoint at(b->width() - 4, b->height() / 2);
    QTest::mousePress(b, Qt::RightButton, {}, at);
    EXPECT_TRUE(b->mousePressed());
    QTest::mouseRelease(b, Qt::RightButton, {}, at);
    EXPECT_FALSE(b->mousePressed());
    EXPECT_FALSE(b->hasSelectedText());
}

TEST(PasswordBox, MasksWithStarsAndSelectsLikeTheOthers) {
    QDialog dialog;
    SelectAllBox* box = makePasswordBox(&dialog);
    box->setText(QStringLiteral("secret"));
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int('*'));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->selectionStart(), 0);
    EXPECT_EQ(box->selectionLength(), 6);
}

}  // namespace
}  // namespace tarvik
