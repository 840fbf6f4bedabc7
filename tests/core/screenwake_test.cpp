// Waking the screen: the order and failure rules over a recording platform, then the Linux platform
// against a real X server (Xvfb) and a real session bus (a private dbus-daemon) with a stand-in desktop
// screen-saver service.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <stdexcept>

#include "app/linkadapters.h"
#include "platform/linuxscreensaver.h"
#include "core/screenwake.h"
#include "support/fakes.h"
#include "support/x11saver.h"

namespace tarvik {
namespace {

struct RecordingSaverPlatform : ScreenSaverPlatform {
    std::vector<int> running;
    bool listFails = false;
    std::vector<int> failingClose;
    bool displayFails = false;
    std::vector<std::string> calls;

    std::vector<int> runningSavers() override {
        calls.push_back("list");
        if (listFails) throw std::runtime_error("Access is denied");
        return running;
    }
    void closeSaver(int saver) override {
        calls.push_back("close " + std::to_string(saver));
        for (int f : failingClose)
            if (f == saver) throw std::runtime_error("window gone");
    }
    void displayRequired() override {
        calls.push_back("display");
        if (displayFails) throw std::runtime_error("no display");
    }
};

TEST(ScreenWake, ClosesEverySaverThenWakesTheDisplay) {
    test::RecordingLog log;
    RecordingSaverPlatform p;
    ScreenWake wake(p, log);

    // No screen saver running: nothing closed, nothing logged, the display still woken.
    wake.CancelScreenSaver();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"list", "display"}));
    EXPECT_TRUE(log.lines.empty());

    // One saver per monitor: each is closed, also after one of them failed, and silently.
    p.calls.clear();
    p.running = {1, 2, 3};
    p.failingClose = {2};
    wake.CancelScreenSaver();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"list", "close 1", "close 2", "close 3", "display"}));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(wake.closeSaverWindow(2, 0), 1);
}

TEST(ScreenWake, AFailingStepIsLoggedAndTheNextRuns) {
    test::RecordingLog log;
    RecordingSaverPlatform p;
    ScreenWake wake(p, log);
    p.listFails = true;
    p.displayFails = true;
    wake.CancelScreenSaver();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"list", "display"}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"<ERROR> CancelScreenSaver (Access is denied)",
                                                   "<ERROR> CancelScreenSaver (no display)"}));
}

// A program started for one test and stopped at its end; the first line it prints is kept.
struct Helper {
    QProcess process;
    QString firstLine;
    bool start(const QString& program, const QStringList& args) {
        process.start(program, args);
        if (!process.waitForStarted(5000)) return false;
        if (!process.waitForReadyRead(5000)) return false;
        firstLine = QString::fromUtf8(process.readLine()).trimmed();
        return !firstLine.isEmpty();
    }
    ~Helper() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000)) process.kill();
            process.waitForFinished(3000);
        }
    }
};

// The texts of one turn of the event loop wake the screen once, when the turn ends; every later turn with
// texts wakes it again, so a saver started in between is closed.
TEST(ScreenWake, TextsOfOneTurnWakeTheScreenOnceAfterIt) {
    struct NoSound : SoundOutput {
        bool isPlaying() override { return false; }
        void play(const Bytes&) override {}
    } output;
    test::RecordingLog log;
    MessageSound sound(output, log);
    RecordingSaverPlatform p;
    ScreenWake wake(p, log);
    AlertsLinkAdapter alerts(sound, wake);

    for (int i = 0; i < 4; ++i) alerts.CancelScreenSaver();  // one frame set with four texts
    EXPECT_TRUE(p.calls.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"list", "display"}));
    QCoreApplication::processEvents();  // no text, no wake
    EXPECT_EQ(p.calls.size(), 2u);

    p.calls.clear();
    p.running = {1};  // a saver started since
    alerts.CancelScreenSaver();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"list", "close 1", "display"}));

    // A wake still queued when the adapter goes is dropped, not run on a dead adapter.
    p.calls.clear();
    {
        AlertsLinkAdapter gone(sound, wake);
        gone.CancelScreenSaver();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.calls.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST(LinuxScreenSaver, EndsTheXServersScreenSaver) {
    Helper xvfb;
    // -noreset: the screen-saver code opens and closes its own connection for each step, and a server that
    // resets when its last client leaves would refuse the next one while it resets.
    if (!xvfb.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-noreset")}))
        GTEST_SKIP() << "Xvfb did not start";
    const std::string display = ":" + xvfb.firstLine.toStdString();

    LinuxScreenSaver platform(QString::fromStdString(display), QDBusConnection(QStringLiteral("no bus")));
    test::RecordingLog log;
    ScreenWake wake(platform, log);
    EXPECT_TRUE(platform.runningSavers().empty());

    test::ForcedX11Saver saver(display);
    ASSERT_TRUE(saver.connected());
    ASSERT_TRUE(saver.isOn());
    EXPECT_EQ(platform.runningSavers(), std::vector<int>{LinuxScreenSaver::XServer});
    ASSERT_TRUE(saver.isOn());  // asking does not end it
    wake.CancelScreenSaver();
    EXPECT_FALSE(saver.isOn());
    EXPECT_TRUE(log.lines.empty());  // this server has no display power management: not an error
}

// The desktop's screen-saver service as a stand-in on the bus: it records what it is asked.
struct FakeDesktopSaver : QDBusVirtualObject {
    QStringList calls;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        calls << m.member();
        if (m.member() == QLatin1String("GetActive"))
            c.send(m.createReply(true));
        else if (m.type() == QDBusMessage::MethodCallMessage && !m.isReplyRequired()) {
        } else
            c.send(m.createReply());
        return true;
    }
};

TEST(LinuxScreenSaver, TellsTheDesktopSaverOfUserActivityAndNothingElse) {
    Helper daemon;
    if (!daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address=1")}))
        GTEST_SKIP() << "dbus-daemon did not start";
    QDBusConnection client = QDBusConnection::connectToBus(daemon.firstLine, QStringLiteral("wake-client"));
    QDBusConnection service = QDBusConnection::connectToBus(daemon.firstLine, QStringLiteral("wake-service"));
    ASSERT_TRUE(client.isConnected() && service.isConnected());

    LinuxScreenSaver platform(QString(), client);  // no X display
    test::RecordingLog log;
    ScreenWake wake(platform, log);

    // No desktop saver on the bus: once the bus has answered (the check never waits for it), nothing to
    // close, nothing logged.
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform.runningSavers().empty(); }, 3000));
    wake.CancelScreenSaver();
    EXPECT_TRUE(log.lines.empty());

    // A saver that appears later is seen through the bus's owner-change signal.
    FakeDesktopSaver fake;
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return platform.runningSavers() == std::vector<int>{LinuxScreenSaver::Desktop}; }, 3000));

    wake.CancelScreenSaver();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fake.calls.size() >= 2; }, 3000))
        << fake.calls.join(u',').toStdString();
    QTest::qWait(100);  // anything else it might have been sent
    // Closed, and the display woken, by user activity alone: never SetActive(false), never an unlock.
    EXPECT_EQ(fake.calls,
              (QStringList{QStringLiteral("SimulateUserActivity"), QStringLiteral("SimulateUserActivity")}));
    EXPECT_TRUE(log.lines.empty());

    service.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("wake-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("wake-service"));
}

// A session bus that stops answering (its daemon hangs) must not hold up the window thread: a wake, the
// first one too, asks the bus nothing it waits for.
TEST(LinuxScreenSaver, AHungSessionBusDoesNotHoldUpTheWake) {
    Helper daemon;
    if (!daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address=1")}))
        GTEST_SKIP() << "dbus-daemon did not start";
    {
        QDBusConnection client =
            QDBusConnection::connectToBus(daemon.firstLine, QStringLiteral("hung-client"));
        ASSERT_TRUE(client.isConnected());
        LinuxScreenSaver platform(QString(), client);  // no X display: the bus is all there is
        test::RecordingLog log;
        ScreenWake wake(platform, log);

        ASSERT_EQ(::kill(pid_t(daemon.process.processId()), SIGSTOP), 0);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 3; ++i)
            wake.CancelScreenSaver();
        const qint64 took = timer.elapsed();
        ::kill(pid_t(daemon.process.processId()), SIGCONT);
        EXPECT_LT(took, 2000) << "three wakes took " << took << " ms";
        EXPECT_TRUE(log.lines.empty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("hung-client"));
}

}  // namespace
}  // namespace tarvik
