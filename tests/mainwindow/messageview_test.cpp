// The message view and the history file: formats at character positions, the line limit, the exact bytes
// of the file, the retry while the file cannot be written and a write cut short.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>

#include "mainwindow/form1_fixture.h"
#include "ui/mainwindow/messagehistory.h"
#include "ui/mainwindow/messageview.h"
#include "ui/mainwindow/timeformat.h"

namespace tarvik {
namespace {

struct MessageViewTest : test::Form1Fixture {
    void SetUp() override {
        Form1Fixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // "HH:mm:ss" and a zone field
        clock.now = DateTime::fromParts(2024, 3, 3, 14, 5, 9);
        load();
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    QTextDocument& doc() { return *form->RichTextBox1->document(); }
    QTextBlock block(int fromEnd) { return doc().findBlockByNumber(doc().blockCount() - 1 - fromEnd); }
    QTextCharFormat formatAt(const QTextBlock& b, int offset) {
        QTextCursor c(&doc());
        c.setPosition(b.position() + offset + 1);  // the format of the character before the cursor
        return c.charFormat();
    }
};

TEST_F(MessageViewTest, TheWindowOpensWithItsStartLine) {
    const QString first = doc().firstBlock().text();
    EXPECT_TRUE(first.startsWith("(Tarvik started at ")) << first.toStdString();
    EXPECT_TRUE(first.endsWith(" 14:05:09)")) << first.toStdString();
}

TEST_F(MessageViewTest, OwnAndReceivedMessagesHaveTheirFormats) {
    form->addRichText("", "Hello");
    EXPECT_EQ(block(1).text(), "Sent at 14:05:09:");
    EXPECT_EQ(block(0).text(), "Hello");
    QTextCharFormat head = formatAt(block(1), 0), body = formatAt(block(0), 2);
    EXPECT_EQ(head.fontWeight(), QFont::Normal);
    EXPECT_EQ(head.foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(head.fontPointSize(), 10);
    EXPECT_EQ(body.fontWeight(), QFont::Bold);
    EXPECT_EQ(body.foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(body.fontPointSize(), 10);
    EXPECT_EQ(block(1).blockFormat().leftMargin(), 0);
    EXPECT_NEAR(block(0).blockFormat().leftMargin(), 200.0 / 15, 0.01);  // 200 twips at 96 dpi

    form->addRichText("Dispatch", "Come in");
    EXPECT_EQ(block(1).text(), "Received from Dispatch at 14:05:09:");
    EXPECT_EQ(block(0).text(), "Come in");
    EXPECT_EQ(formatAt(block(1), 3).foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(formatAt(block(0), 3).foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(formatAt(block(0), 3).fontWeight(), QFont::Bold);
    // Between the two messages no empty line: the head line follows the previous body.
    EXPECT_EQ(block(2).text(), "Hello");
}

TEST_F(MessageViewTest, TheTimeFollowsTheLocaleWithoutATimeZone) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    form->addRichText("", "x");
    EXPECT_EQ(block(1).text(), "Sent at 2:05:09 PM:");

    EXPECT_EQ(withoutTimeZone("HH:mm:ss t"), "HH:mm:ss");
    EXPECT_EQ(withoutTimeZone("t HH:mm:ss"), "HH:mm:ss");
    EXPECT_EQ(withoutTimeZone("h:mm:ss AP t"), "h:mm:ss AP");
    EXPECT_EQ(withoutTimeZone("HH 'at' mm"), "HH 'at' mm");  // a quoted t is text
}

TEST(FormatSeparator, TheCharacterBetweenTheFirstTwoFields) {
    struct Row {
        QString format;
        char separator;
    };
    const Row rows[] = {
        {"M/d/yy", '/'},  {"d.M.yyyy", '.'}, {"dd-MM-yyyy", '-'}, {"d. M. yyyy", '.'},
        {"HH:mm", ':'},   {"H.mm", '.'},     {"h:mm AP", ':'},    {"yyyy'年'M'月'd'日'", '/'},
        {"HH'h'mm", '/'}, {"ddMMyy", '/'},   {"", '/'},
    };
    for (const Row& row : rows)
        EXPECT_EQ(formatSeparator(row.format, '/'), row.separator) << row.format.toStdString();
    // Locales that use other separators than "/" and ":".
    const QLocale finnish(QLocale::Finnish, QLocale::Finland);
    EXPECT_EQ(formatSeparator(finnish.dateFormat(QLocale::ShortFormat), '/'), '.');
    EXPECT_EQ(formatSeparator(finnish.timeFormat(QLocale::ShortFormat), ':'), '.');
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    EXPECT_EQ(formatSeparator(dutch.dateFormat(QLocale::ShortFormat), '/'), '-');
    EXPECT_EQ(formatSeparator(dutch.timeFormat(QLocale::ShortFormat), ':'), ':');
}

TEST_F(MessageViewTest, TextsFromOutsideAreShownAsPlainWindows1252Text) {
    form->addRichText("<b>Boss</b>", "caf\xE9 \x80 <i>x</i>&amp;");
    EXPECT_EQ(block(1).text(), "Received from <b>Boss</b> at 14:05:09:");
    EXPECT_EQ(block(0).text(), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC <i>x</i>&amp;"));
    EXPECT_EQ(readFile(settings.msgFile),
              "---2024/03/03 14:05:09 RECEIVED from <b>Boss</b>---\r\ncaf\xE9 \x80 <i>x</i>&amp;\r\n");
}

TEST_F(MessageViewTest, TheViewKeepsTheLast1000Lines) {
    std::string body;
    for (int i = 1; i <= 1200; ++i)
        body += (i > 1 ? "\r\n" : "") + std::to_string(i);
    form->addRichText("", body);
    EXPECT_EQ(doc().blockCount(), 1000);
    EXPECT_EQ(block(0).text(), "1200");
    EXPECT_EQ(doc().firstBlock().text(), "201");
    EXPECT_GT(doc().firstBlock().blockFormat().leftMargin(), 0);  // still a body line

    form->addRichText("", "next");
    EXPECT_EQ(doc().blockCount(), 1000);
    EXPECT_EQ(block(0).text(), "next");
    EXPECT_EQ(block(1).text(), "Sent at 14:05:09:");
    EXPECT_EQ(doc().firstBlock().text(), "203");
}

// Trimming to the last lines frees what it trims: no undo history keeps the texts nor the steps that added
// and removed them (it grew by megabytes an hour under steady traffic).
TEST_F(MessageViewTest, TheViewKeepsNoHistoryOfWhatItTrimmed) {
    for (int i = 0; i < 700; ++i)
        form->addRichText("Dispatch", "message " + std::to_string(i));
    EXPECT_EQ(doc().blockCount(), 1000);
    EXPECT_EQ(block(0).text(), "message 699");
    EXPECT_EQ(doc().availableUndoSteps(), 0);
    form->applyFontSize(12);
    EXPECT_EQ(doc().availableUndoSteps(), 0);
}

// The view keeps the glyphs of the lines it laid out and draws from them: what it shows must be what a
// fresh text view of the same document draws, after turns of messages, a trim, a new font size and a
// narrower view that wraps the lines again.
TEST_F(MessageViewTest, TheViewDrawsWhatAFreshViewOfItsTextDraws) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    MessageView* view = form->RichTextBox1;
    auto sameAsFresh = [&](const char* when) {
        QApplication::processEvents();
        QTextEdit fresh;
        fresh.setDocument(doc().clone(&fresh));
        fresh.setPalette(view->palette());
        fresh.setFont(view->font());
        fresh.resize(view->size());
        fresh.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
        fresh.verticalScrollBar()->setValue(view->verticalScrollBar()->value());
        ASSERT_EQ(fresh.viewport()->size(), view->viewport()->size()) << when;
        EXPECT_EQ(view->viewport()->grab().toImage(), fresh.viewport()->grab().toImage()) << when;
    };
    auto turn = [&](int first) {
        for (int i = first; i < first + 4; ++i)
            form->addRichText(i % 2 ? "Dispatch" : "", "message " + std::to_string(i) + " with some words");
        QApplication::processEvents();
    };
    for (int t = 0; t < 5; ++t)
        turn(4 * t);
    sameAsFresh("after five turns");
    for (int t = 5; t < 130; ++t)  // past the 1000 lines the view keeps
        turn(4 * t);
    ASSERT_EQ(doc().blockCount(), 1000);
    sameAsFresh("after the trim");
    form->applyFontSize(14);
    turn(1000);
    sameAsFresh("after a new font size");
    view->setFixedWidth(view->width() / 3);
    turn(1004);
    view->showEnd();
    sameAsFresh("in a narrow view");

    // Drawn lines give their glyphs up; a hidden view keeps those of one turn at most.
    auto keeping = [&] {
        int n = 0;
        for (QTextBlock b = doc().begin(); b.isValid(); b = b.next())
            n += b.layout()->cacheEnabled() ? 1 : 0;
        return n;
    };
    EXPECT_LE(keeping(), 4);  // the last lines drawn
    form->hide();
    for (int t = 0; t < 10; ++t) {
        turn(2000 + 4 * t);
        EXPECT_LE(keeping(), 13);  // the turn's 8 lines, the last line before them and the last 4 drawn
    }
}

TEST_F(MessageViewTest, TheHistoryFileGetsOneBlockPerMessage) {
    form->addRichText("", "Hello");
    clock.now = DateTime::fromParts(2024, 12, 31, 23, 59, 58);
    form->addRichText("Dispatch", "Come in\r\nnow");
    EXPECT_EQ(readFile(settings.msgFile),
              "---2024/03/03 14:05:09 SENT---\r\nHello\r\n"
              "---2024/12/31 23:59:58 RECEIVED from Dispatch---\r\nCome in\r\nnow\r\n");
    EXPECT_EQ(form->historyPending(), "");
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(MessageViewTest, AMissingFolderKeepsTheBlocksUntilTheRetryCanWriteThem) {
    const std::string folder = dir.filePath("later").toStdString();
    settings.msgFile = folder + "/history.txt";
    const std::string cannot = "<INFO> Cannot write to message log '" + settings.msgFile +
                               "' (No such file or directory). Data will be stored and retried";

    form->Timer12_Timer();  // nothing pending: nothing happens
    EXPECT_TRUE(log.lines.empty());

    form->addRichText("", "one");
    form->addRichText("Dispatch", "two");
    form->addRichText("", "three");
    EXPECT_EQ(log.lines, std::vector<std::string>(3, cannot));
    EXPECT_EQ(block(0).text(), "three");  // shown all the same

    form->Timer12_Timer();
    EXPECT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[3], cannot);
    EXPECT_EQ(log.lines[4], "Still cannot write message log to '" + settings.msgFile + "'");

    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    form->Timer12_Timer();
    EXPECT_EQ(log.lines.back(), "Message history written OK");
    EXPECT_EQ(readFile(settings.msgFile),
              "---2024/03/03 14:05:09 SENT---\r\none\r\n"
              "---2024/03/03 14:05:09 RECEIVED from Dispatch---\r\ntwo\r\n"
              "---2024/03/03 14:05:09 SENT---\r\nthree\r\n");
    EXPECT_EQ(form->historyPending(), "");

    const std::size_t n = log.lines.size();
    form->Timer12_Timer();
    EXPECT_EQ(log.lines.size(), n);
}

// A FIFO (or any file that is not a regular one) named as the history file would stop the program in
// open(2) until someone reads it; it is refused like an unwritable file and the text waits for a real file.
TEST_F(MessageViewTest, AHistoryFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    settings.msgFile = dir.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(settings.msgFile.c_str(), 0600), 0);
    form->addRichText("Dispatch", "Come in");
    const std::string blockText = "---2024/03/03 14:05:09 RECEIVED from Dispatch---\r\nCome in\r\n";
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "<INFO> Cannot write to message log '" + settings.msgFile +
                                "' (Not a regular file). Data will be stored and retried");
    EXPECT_EQ(form->historyPending(), blockText);

    ASSERT_EQ(::unlink(settings.msgFile.c_str()), 0);
    form->Timer12_Timer();
    EXPECT_EQ(log.lines.back(), "Message history written OK");
    EXPECT_EQ(readFile(settings.msgFile), blockText);
}

TEST_F(MessageViewTest, TheDefaultFilesMissingFoldersAreMadeForTheUserAlone) {
    auto mode = [&](const char* name) {
        struct stat st {};
        return ::stat(dir.filePath(name).toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("data"));
    ASSERT_EQ(::chmod(dir.filePath("data").toLocal8Bit().constData(), 0750), 0);
    const std::string path = dir.filePath("data/new/share/tarvik_messages.txt").toStdString();
    settings.msgFile = settings.msgFileDefault = path;
    form->addRichText("", "Hello");
    EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    EXPECT_EQ(readFile(path), "---2024/03/03 14:05:09 SENT---\r\nHello\r\n");
    EXPECT_EQ(mode("data/new"), 0700);
    EXPECT_EQ(mode("data/new/share"), 0700);
    EXPECT_EQ(mode("data"), 0750);  // a folder that exists is left as it is
}

TEST_F(MessageViewTest, AWriteCutShortIsNotRepeatedByTheRetry) {
    // A file size limit makes the write stop after 20 bytes and the next one fail.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    form->addRichText("", "a message longer than twenty bytes");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    const std::string blockText = "---2024/03/03 14:05:09 SENT---\r\na message longer than twenty bytes\r\n";
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "<INFO> Cannot write to message log '" + settings.msgFile +
                                "' (File too large). Data will be stored and retried");
    EXPECT_EQ(form->historyPending(), blockText.substr(20));

    form->Timer12_Timer();
    EXPECT_EQ(log.lines.back(), "Message history written OK");
    EXPECT_EQ(readFile(settings.msgFile), blockText);
}

// While the file cannot be written the waiting history is bounded: the oldest lines go first, whole blocks
// where it can, and the log says so once until the file takes the text again.
TEST(MessageHistoryLimit, TheOldestBlocksGoFirstAndTheNewestStay) {
    MessageHistory history;
    const DateTime when = DateTime::fromParts(2024, 3, 3, 14, 5, 9);
    int firstDrops = 0;
    std::string last;
    for (int i = 0; i < 400; ++i) {
        last = historyBlock(when, i % 2 ? "Dispatch" : "", std::to_string(i) + ": " + std::string(5000, 'x'));
        firstDrops += history.add(last);
        ASSERT_LE(history.pending.size(), MessageHistory::kPendingLimit) << i;
    }
    EXPECT_EQ(firstDrops, 1);
    EXPECT_GT(history.pending.size(), MessageHistory::kPendingLimit - 6000);
    EXPECT_EQ(history.pending.rfind("---", 0), 0u);  // a head line first
    EXPECT_EQ(history.pending.substr(history.pending.size() - last.size()), last);

    // Once written, a later outage is reported again.
    QTemporaryDir dir;
    EXPECT_FALSE(history.write(dir.filePath("h.txt").toStdString()));
    for (int i = 0; i < 400; ++i)
        firstDrops += history.add(last);
    EXPECT_EQ(firstDrops, 2);
}

TEST_F(MessageViewTest, AFileThatCannotBeWrittenLogsTheDroppedHistoryOnce) {
    settings.msgFile = dir.filePath("missing/history.txt").toStdString();
    const std::string text(60000, 'x');
    for (int i = 0; i < 40; ++i)
        form->addRichText("Dispatch", text);
    EXPECT_LE(form->historyPending().size(), MessageHistory::kPendingLimit);
    const std::string dropped = "<WARNING> Message history waiting for '" + settings.msgFile +
                                "' is over 1048576 bytes: the oldest lines are dropped";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), dropped), 1);
    EXPECT_EQ(log.lines.size(), 41u);  // and one "Cannot write" line per message
}

}  // namespace
}  // namespace tarvik
