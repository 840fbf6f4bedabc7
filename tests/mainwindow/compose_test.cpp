// The compose box on the offscreen platform: typing, Enter, Send, the lock, delivery and Cancel, and the
// keystrokes typed into the message view.
#include <QAction>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include "mainwindow/form1_fixture.h"
#include "ui/mainwindow/messageview.h"

namespace tarvik {
namespace {

// Types characters the way a keyboard layout delivers them, also those QTest cannot type.
void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

struct ComposeTest : test::Form1Fixture {
    void SetUp() override {
        Form1Fixture::SetUp();
        load();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->Text1->setFocus();
    }
    ComposeBox& text1() { return *form->Text1; }
    QPushButton& command1() { return *form->Command1; }
    QString lastViewLine() { return form->RichTextBox1->document()->lastBlock().text(); }
    // The caret lies wholly inside the box's visible part.
    bool caretInView() { return text1().viewport()->rect().contains(text1().cursorRect()); }

    void expectIdle(const QString& text) {
        EXPECT_TRUE(text1().isEnabled());
        EXPECT_EQ(text1().text(), text);
        EXPECT_EQ(command1().text(), "&Send");
        EXPECT_TRUE(form->mnuFileSend->isEnabled());
        EXPECT_FALSE(form->lockedMessage().has_value());
    }
    void expectLocked(const QString& shown) {
        EXPECT_FALSE(text1().isEnabled());
        EXPECT_EQ(text1().text(), shown);
        EXPECT_EQ(command1().text(), "&Cancel");
        EXPECT_TRUE(command1().isEnabled());
        EXPECT_FALSE(form->mnuFileSend->isEnabled());
    }
};

TEST_F(ComposeTest, EnterSendsTheTrimmedTextLocksTheBoxAndDeliveryUnlocksIt) {
    EXPECT_FALSE(command1().isEnabled());  // the window opens with an empty box and a disabled button
    QTest::keyClicks(&text1(), "  hi  ");
    EXPECT_TRUE(command1().isEnabled());
    QTest::keyClick(&text1(), Qt::Key_Return);

    ASSERT_EQ(link.queued.size(), 1u);
    const MessageId id = link.queued.begin()->first;
    EXPECT_EQ(link.queued.at(id).text, "hi");
    EXPECT_EQ(log.lines, std::vector<std::string>{"<BUFFER> Text Message"});
    expectLocked("Sending: hi");  // Enter left no line break
    EXPECT_EQ(text1().Tag, "hi");
    EXPECT_EQ(form->lockedMessage(), id);

    link.deliver(id, *form);
    EXPECT_EQ(lastViewLine(), "hi");
    expectIdle("");
    EXPECT_FALSE(command1().isEnabled());  // empty box: the button follows the text
    EXPECT_EQ(text1().Tag, "hi");          // delivery leaves the tag alone
    EXPECT_EQ(readFile(settings.msgFile), "---2026/01/15 12:00:00 SENT---\r\nhi\r\n");
}

TEST_F(ComposeTest, OnlySpacesQueueNothingAndLogNothing) {
    QTest::keyClicks(&text1(), "   ");
    EXPECT_FALSE(command1().isEnabled());
    form->Command1->setFocus();
    form->SendClick();
    EXPECT_TRUE(link.queued.empty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(text1().hasFocus());
    expectIdle("");
}

TEST_F(ComposeTest, CancelWithdrawsTheEntryAndPutsBackTheBareWordSelected) {
    QTest::keyClicks(&text1(), "  word  ");
    QTest::mouseClick(&command1(), Qt::LeftButton);
    ASSERT_EQ(link.queued.size(), 1u);
    const MessageId id = link.last;
    expectLocked("Sending: word");

    QTest::mouseClick(&command1(), Qt::LeftButton);
    EXPECT_EQ(link.withdrawn, std::vector<MessageId>{id});
    EXPECT_TRUE(link.queued.empty());
    expectIdle("word");
    EXPECT_EQ(text1().textCursor().selectedText(), "word");
    EXPECT_TRUE(text1().hasFocus());
    EXPECT_EQ(link.fileEnds, 1);  // Cancel also ends any file transfer
    EXPECT_EQ(log.lines, std::vector<std::string>{"<BUFFER> Text Message"});  // Cancel logs nothing
}

TEST_F(ComposeTest, ANoticeWithTheSameTextIsNeitherWithdrawnNorUnlocksTheBox) {
    const MessageId notice = link.queueNotice("help");
    QTest::keyClicks(&text1(), "help");
    QTest::keyClick(&text1(), Qt::Key_Return);
    const MessageId typed = link.last;
    ASSERT_NE(typed, notice);

    link.deliver(notice, *form);  // the notice is shown, the box stays locked on the typed message
    EXPECT_EQ(lastViewLine(), "help");
    expectLocked("Sending: help");

    form->SendClick();  // Cancel
    EXPECT_EQ(link.withdrawn, std::vector<MessageId>{typed});
    expectIdle("help");

    // A later delivery with the same text does not touch what the driver is typing now.
    const MessageId other = link.queueNotice("help");
    link.deliver(other, *form);
    expectIdle("help");
}

TEST_F(ComposeTest, CancelDuringAFileTransferWithdrawsNoMessage) {
    QTest::keyClicks(&text1(), "typed before");
    form->lockForFile("report.txt");
    link.fileRunning = true;
    expectLocked("Sending: File 'report.txt'typed before");
    EXPECT_EQ(text1().Tag, "");

    form->SendClick();
    EXPECT_TRUE(link.withdrawn.empty());
    EXPECT_EQ(link.fileEnds, 1);
    EXPECT_FALSE(link.fileRunning);
    expectIdle("");
}

TEST_F(ComposeTest, AMessageThatCannotBeQueuedLeavesTheBoxOpenWithItsText) {
    link.failNext = true;
    QTest::keyClicks(&text1(), " hi ");
    QTest::keyClick(&text1(), Qt::Key_Return);
    EXPECT_TRUE(link.queued.empty());
    expectIdle("hi");
    EXPECT_EQ(text1().Tag, "");
}

TEST_F(ComposeTest, TheBoxHoldsAtMost255BytesOfCharactersTheCodeHas) {
    QTest::keyClicks(&text1(), QString(300, QLatin1Char('a')));
    EXPECT_EQ(text1().text().size(), 255);

    text1().clear();
    QApplication::clipboard()->setText(QString::fromUtf8("x\xC4\x80\xE2\x82\xAC\xF0\x9F\x98\x80y"));  // xĀ€😀y
    text1().paste();
    EXPECT_EQ(text1().text(), QString::fromUtf8("x\xE2\x82\xAC"
                                                "y"));
    typeText(&text1(), QString::fromUtf8("\xC5\x82z"));  // ł is not in the code, z is
    EXPECT_EQ(text1().text(), QString::fromUtf8("x\xE2\x82\xAC"
                                                "yz"));
    EXPECT_EQ(text1().bytes(), "x\x80yz");

    // A line break is CR LF on the wire and counts two.
    text1().setText(QString(253, QLatin1Char('b')));
    text1().moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(QStringLiteral("\r\nc"));
    text1().paste();
    EXPECT_EQ(text1().bytes(), std::string(253, 'b') + "\r\n");
    QTest::keyClick(&text1(), Qt::Key_C);
    EXPECT_EQ(encodedLength(text1().text()), 255);
}

TEST_F(ComposeTest, KeysTypedInTheMessageViewGoToTheEndOfTheComposeText) {
    QTest::keyClicks(&text1(), "ab");
    text1().moveCursor(QTextCursor::Start);
    MessageView* view = form->RichTextBox1;
    view->setFocus();
    QTest::keyClick(view, Qt::Key_C);
    EXPECT_TRUE(text1().hasFocus());
    EXPECT_EQ(text1().text(), "abc");
    EXPECT_EQ(text1().textCursor().position(), 3);

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);  // moves the focus, inserts nothing, sends nothing
    EXPECT_TRUE(text1().hasFocus());
    EXPECT_EQ(text1().text(), "abc");
    EXPECT_TRUE(link.queued.empty());

    form->SendClick();  // now locked: keys in the view do nothing
    view->setFocus();
    QTest::keyClick(view, Qt::Key_D);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(text1().text(), "Sending: abc");
}

TEST_F(ComposeTest, LeavingTheMessageViewPutsItsCaretAtTheEnd) {
    form->addRichText("", "first");
    MessageView* view = form->RichTextBox1;
    view->setFocus();
    view->moveCursor(QTextCursor::Start);
    text1().setFocus();
    EXPECT_EQ(view->textCursor().position(), view->document()->characterCount() - 1);
}

// The box is two lines high: the line being typed scrolls into view when line breaks (Ctrl+Enter) or a long
// wrapped text take the caret below its lower edge, also when the keys were typed into the message view.
TEST_F(ComposeTest, TheLineBeingTypedStaysInView) {
    for (int i = 1; i <= 5; ++i) {
        QTest::keyClicks(&text1(), QStringLiteral("line %1").arg(i));
        QTest::keyClick(&text1(), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_TRUE(caretInView()) << "after line " << i;
    }
    QTest::keyClicks(&text1(), "last");
    EXPECT_EQ(text1().document()->blockCount(), 6);
    EXPECT_GT(text1().verticalScrollBar()->value(), 0);
    EXPECT_TRUE(caretInView());

    text1().setText(QString());
    text1().verticalScrollBar()->setValue(0);
    for (int i = 0; i < 20; ++i)
        QTest::keyClicks(&text1(), "wrapping words ");
    EXPECT_GT(text1().verticalScrollBar()->value(), 0);
    EXPECT_TRUE(caretInView());

    text1().setText(QString());
    for (int i = 0; i < 20; ++i)
        QTest::keyClicks(form->RichTextBox1, "typed in view ");
    EXPECT_TRUE(text1().hasFocus());
    EXPECT_GT(text1().verticalScrollBar()->value(), 0);
    EXPECT_TRUE(caretInView());
}

// While a message is in flight the box reads "Sending: ..." in the colours of the open box (not the
// toolkit's grey for a disabled box, which a driver cannot read at a glance) and takes no typing.
TEST_F(ComposeTest, TheLockedBoxKeepsItsColoursAndTakesNoTyping) {
    QTest::keyClicks(&text1(), "hello");
    const QColor text = text1().palette().color(QPalette::Active, QPalette::Text);
    const QColor base = text1().palette().color(QPalette::Active, QPalette::Base);
    QTest::keyClick(&text1(), Qt::Key_Return);
    expectLocked("Sending: hello");

    // The colours the locked box is drawn in, and what is on the screen: dark text on the open box's
    // background.
    EXPECT_EQ(text1().palette().currentColorGroup(), QPalette::Disabled);
    EXPECT_EQ(text1().palette().color(QPalette::Text), text);
    EXPECT_EQ(text1().palette().color(QPalette::Base), base);
    const QImage shown = text1().viewport()->grab().toImage();
    int darkest = 255;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            darkest = std::min(darkest, qGray(shown.pixel(x, y)));
    EXPECT_LT(darkest, 80);
    EXPECT_EQ(shown.pixelColor(shown.width() - 2, shown.height() - 2), base);

    QTest::keyClicks(&text1(), "x");
    typeText(&text1(), QStringLiteral("y"));
    QTest::keyClicks(form->RichTextBox1, "z");
    EXPECT_EQ(text1().text(), "Sending: hello");
}

}  // namespace
}  // namespace tarvik
