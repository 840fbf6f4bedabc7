// The real program, started from a fresh program folder: its start-up log and the single-instance handover.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "support/tarvikprocess.h"

namespace tarvik {
namespace {

TEST(StartupE2E, LogsTheStartLineFirstAndTheStartupEventLast) {
    test::TarvikProcess tarvik;
    tarvik.start();
    ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();
    QStringList lines = tarvik.logLines();
    ASSERT_GE(lines.size(), 3);
    // Each line: "yyyy/mm/dd hh:mm:ss " and the text.
    EXPECT_TRUE(lines.first().endsWith(" <START> Tarvik Started (Ver 4.4.6)")) << lines.first().toStdString();
    EXPECT_EQ(lines.first().size(), 20 + QString("<START> Tarvik Started (Ver 4.4.6)").size());
    EXPECT_TRUE(
        lines[lines.size() - 2].mid(20).startsWith("<INFO> Message history will be written to file '"));
    EXPECT_EQ(lines.last().mid(20), "<BUFFER> Startup Event");
}

// The time stamps take the date and time separators of the locale the program was started in.
TEST(StartupE2E, TheTimeStampsTakeTheLocalesSeparators) {
    struct Row {
        const char* locale;
        const char* pattern;
    };
    const Row rows[] = {
        {"C", R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d <START> )"},
        {"fi_FI.UTF-8", R"(^\d{4}\.\d\d\.\d\d \d\d\.\d\d\.\d\d <START> )"},  // d.M.yyyy, H.mm
        {"nl_NL.UTF-8", R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d <START> )"},      // dd-MM-yyyy
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        test::TarvikProcess tarvik;
        tarvik.start({QStringLiteral("LC_ALL=") + row.locale});
        ASSERT_TRUE(tarvik.waitForLog("<START>")) << tarvik.stderrText().toStdString();
        const QString first = tarvik.logLines().first();
        EXPECT_TRUE(QRegularExpression(row.pattern).match(first).hasMatch()) << first.toStdString();
    }
}

TEST(StartupE2E, ASecondStartHandsOverAndExits) {
    test::TarvikProcess first;
    first.start();
    ASSERT_TRUE(first.waitForLog("<BUFFER> Startup Event"));

    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QProcess> second(test::startSecond(first));
    ASSERT_TRUE(second->waitForFinished(2000)) << "the second start did not end within 2 s";
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // It showed no window: it never got as far as its own start line.
    EXPECT_FALSE(second->readAllStandardError().contains("<START>"));

    // The running instance was asked to come to the front and did.
    EXPECT_TRUE(first.waitForLog("Startup Event"));
    QElapsedTimer wait;
    wait.start();
    while (!first.stderrText().contains("tarvik.instance: main window restored and raised") &&
           wait.elapsed() < 5000)
        first.process().waitForReadyRead(100);
    EXPECT_TRUE(first.stderrText().contains("tarvik.instance: main window restored and raised"));
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

// Asked to end (a kill, Ctrl+C), the program closes its window without the exit question and shuts down in
// order: the window place saved, the stop line logged, exit code 0.
TEST(StartupE2E, SigtermShutsDownInOrder) {
    test::TarvikProcess tarvik;
    tarvik.start();
    ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();
    tarvik.terminate();
    ASSERT_TRUE(tarvik.waitForExit(30000)) << tarvik.stderrText().toStdString();
    EXPECT_EQ(tarvik.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tarvik.process().exitCode(), 0);
    const QStringList lines = tarvik.logLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[lines.size() - 4].mid(20), "Saving Settings...");
    EXPECT_EQ(lines.last().mid(20), "<STOP> Tarvik stopped");
    QFile ini(tarvik.folder() + "/Tarvik.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("FormWidth=11000"));
}

// The single-instance lock is the user's own, in $XDG_RUNTIME_DIR. A process that holds it without answering
// on the handover socket ends a new start with an error code and a line that says so.
TEST(StartupE2E, ALockHeldWithoutAnAnswerEndsTheStartWithAReason) {
    test::TarvikProcess tarvik;
    QTemporaryDir runtime;
    const QByteArray hash =
        QCryptographicHash::hash(QDir(tarvik.folder()).canonicalPath().toUtf8(), QCryptographicHash::Sha1);
    const QString lock = runtime.filePath("tarvik-" + QString::fromLatin1(hash.toHex().left(16)) + ".lock");
    const int held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    tarvik.start({"XDG_RUNTIME_DIR=" + runtime.path()});
    ASSERT_TRUE(tarvik.waitForExit(10000));
    ::close(held);
    EXPECT_EQ(tarvik.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tarvik.process().exitCode(), 1);
    EXPECT_TRUE(tarvik.stderrText().contains("tarvik.instance: Another process holds the lock " +
                                             QFile::encodeName(lock) + " but does not answer"))
        << tarvik.stderrText().toStdString();
    EXPECT_FALSE(tarvik.stderrText().contains("<START>"));
}

// A termination signal while start-up waits in a port's message box ends the program in order, at once:
// the box goes, nothing more of start-up runs (no later opener, no start-up report, no window), the shutdown
// runs once and the stop line is the last line.
TEST(StartupE2E, ASignalWhileStartUpWaitsInAMessageBoxEndsTheProgramInOrder) {
    test::TarvikProcess tarvik;
    const QByteArray missing = QFile::encodeName(tarvik.folder()) + "/no-such-tty";
    tarvik.writeFile("Tarvik.ini",
                     "[RF]\r\nActive=True\r\nPort=5\r\n[IRIDIUM]\r\nActive=True\r\nPort=6\r\n"
                     "[PORTS]\r\nCOM5=" +
                         missing + "\r\nCOM6=" + missing + "\r\n");
    tarvik.start();
    ASSERT_TRUE(tarvik.waitForLog("<WARNING> Could not open RF COM port 5"))
        << tarvik.stderrText().toStdString();
    QTest::qWait(200);  // the box is open: start-up waits
    EXPECT_FALSE(tarvik.logLines().join('\n').contains("Startup Event"));
    tarvik.terminate();
    ASSERT_TRUE(tarvik.waitForExit(5000)) << tarvik.logLines().join('\n').toStdString();
    EXPECT_EQ(tarvik.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tarvik.process().exitCode(), 0);
    const QStringList lines = tarvik.logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().mid(20), "<STOP> Tarvik stopped") << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("<STOP>").size(), 1);
    EXPECT_EQ(lines.filter("Saving Settings...").size(), 1);
    // The openers after RF's (Iridium's box), and the steps after the ports.
    for (const char* after : {"Could not open Iridium", "Message history will be written", "Startup Event"})
        EXPECT_TRUE(lines.filter(after).isEmpty()) << after;
}

TEST(StartupE2E, SeparateProgramFoldersRunSideBySide) {
    test::TarvikProcess a, b;
    a.start();
    b.start();
    EXPECT_TRUE(a.waitForLog("<BUFFER> Startup Event"));
    EXPECT_TRUE(b.waitForLog("<BUFFER> Startup Event"));
}

}  // namespace
}  // namespace tarvik
