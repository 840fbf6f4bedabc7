// The real program on an X display with a window manager: a termination signal while the exit question is
// open ends it in order, as at any other moment. The question is asked through the menu, with xdotool's key
// presses as a user's would be.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "support/tarvikprocess.h"
#include "support/xsession.h"
#include "x11/x11display.h"

namespace tarvik {
namespace {

TEST(ShutdownX11, ASignalWhileTheExitQuestionIsOpenEndsTheProgramInOrder) {
    if (!test::x11Unavailable.empty())
        GTEST_SKIP() << "No X display with a window manager: " << test::x11Unavailable;
    test::XSession desktop(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    test::TarvikProcess tarvik;
    tarvik.start({"QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();

    // The windows titled "Tarvik" on the screen: the main window, and the question box once it is open.
    const auto shown = [&] {
        const QString ids = desktop.xdotool({"search", "--onlyvisible", "--name", "^Tarvik$"});
        return ids.isEmpty() ? QStringList() : ids.split('\n');
    };
    QStringList windows;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (windows = shown()).size() == 1; }, 10000));
    desktop.xdotool({"windowactivate", "--sync", windows[0]});
    desktop.xdotool({"key", "--clearmodifiers", "alt+f"});  // "&File"
    QTest::qWait(300);
    desktop.xdotool({"key", "x"});  // "E&xit"
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 2; }, 10000))
        << "the exit question did not open";

    tarvik.terminate();
    ASSERT_TRUE(tarvik.waitForExit(5000)) << "still running with the question open";
    EXPECT_EQ(tarvik.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tarvik.process().exitCode(), 0);
    const QStringList lines = tarvik.logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().mid(20), "<STOP> Tarvik stopped");
    EXPECT_EQ(lines.filter("Saving Settings...").size(), 1);
    QFile ini(tarvik.folder() + "/Tarvik.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("FormWidth=")) << "the window's place was saved";
}

}  // namespace
}  // namespace tarvik
