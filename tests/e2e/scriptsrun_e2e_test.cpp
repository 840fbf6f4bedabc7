// scripts/run's start of the terminal (tarvik_start_terminal in scripts/simpeers), run on a temporary program
// folder holding the test build's tarvik and tarvik-dispatch-sim: a first run sets up the simulated dispatch
// server and a GPS feed, the terminal connects, gets a fix and the greeting, and the peers stop with it; a
// second run with the Tarvik.ini kept starts the terminal alone. A second terminal drives the running
// simulator as the first run's lines say.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <vector>

#include "simpair.h"
#include "support/sanitizerreport.h"

namespace tarvik {
namespace {

// The child processes of `pid` (every thread's list).
std::vector<qint64> childrenOf(qint64 pid) {
    std::vector<qint64> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray& child : test::fileBytes(tasks.filePath(tid + "/children")).split(' '))
            if (!child.trimmed().isEmpty()) out.push_back(child.trimmed().toLongLong());
    return out;
}

bool processGone(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::vector<QJsonObject> simRecords(const QString& path, const QString& ev) {
    std::vector<QJsonObject> out;
    for (const QByteArray& line : test::fileBytes(path).split('\n')) {
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        if (r["ev"].toString() == ev) out.push_back(r);
    }
    return out;
}

// One `tarvik_start_terminal FOLDER` in bash, the terminal on the offscreen platform with its event log and
// status list mirrored to standard error.
class StartTerminal {
public:
    explicit StartTerminal(const QString& folder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "tarvik.eventlog.info=true;tarvik.status.info=true");
        env.insert("XDG_DATA_HOME", folder + "/data");
        env.remove("APPDATA");
        test::keepLeakChecking(env);
        process.setProcessEnvironment(env);
        process.start("bash", {"-c", "source \"$1/scripts/simpeers\" && tarvik_start_terminal \"$2\"", "bash",
                               TARVIK_SOURCE_DIR, folder});
        process.waitForStarted(10000);
    }
    ~StartTerminal() {
        if (process.state() == QProcess::NotRunning) return;
        for (qint64 child : childrenOf(process.processId()))
            ::kill(static_cast<pid_t>(child), SIGKILL);
        process.kill();
        process.waitForFinished(5000);
    }

    void read() {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }
    // Waits until standard error holds `text` (or `check` holds); false on time-out or exit.
    bool waitFor(const std::function<bool()>& check, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            read();
            if (check()) return true;
            if (process.state() == QProcess::NotRunning) return false;
            process.waitForReadyRead(100);
        }
        return false;
    }
    bool waitForErr(const QByteArray& text, int timeoutMs) {
        return waitFor([&] { return err.contains(text); }, timeoutMs);
    }

    QProcess process;
    QByteArray out, err;
};

TEST(ScriptsRunE2E, AFirstRunTalksToTheSimulatorAndASecondRunStartsOnlyTheTerminal) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    ASSERT_TRUE(QDir().mkpath(folder + "/data"));
    for (const QString& name : {QStringLiteral("tarvik"), QStringLiteral("tarvik-dispatch-sim")}) {
        const QString from = QStringLiteral(TARVIK_BIN_DIR) + "/" + name, to = folder + "/" + name;
        ASSERT_TRUE(::link(from.toLocal8Bit().constData(), to.toLocal8Bit().constData()) == 0 ||
                    QFile::copy(from, to));
    }
    const QString record = folder + "/dispatch-sim.log";

    {
        StartTerminal first(folder);
        // Connected: the start-up's Device Reset acknowledged by the simulator, the bearer's row OK.
        ASSERT_TRUE(first.waitForErr("<SENT> Device Reset OK", 60000)) << first.err.toStdString();
        ASSERT_TRUE(first.waitForErr("tarvik.status: Internet: OK", 10000)) << first.err.toStdString();
        // A fix from the feed.
        ASSERT_TRUE(first.waitForErr("tarvik.status: GPS: OK (8 satellites)", 20000))
            << first.err.toStdString();
        // The greeting: received, acknowledged (delivered at the simulator) and kept in the history.
        ASSERT_TRUE(first.waitForErr("<RX> Internet Text Message", 20000)) << first.err.toStdString();
        ASSERT_TRUE(first.waitFor([&] { return !simRecords(record, "delivered").empty(); }, 10000));
        const std::vector<QJsonObject> queued = simRecords(record, "queued");
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(simRecords(record, "delivered").front()["id"], queued.front()["id"]);
        EXPECT_TRUE(test::fileBytes(folder + "/data/tarvik_messages.txt").contains("Welcome aboard!"));
        EXPECT_TRUE(simRecords(record, "violation").empty());

        // The two lines about it, naming the file that points elsewhere and the way to drive the simulator.
        const QList<QByteArray> lines = first.out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2) << first.out.toStdString();
        EXPECT_TRUE(lines[0].contains("simulated dispatch server")) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].contains((folder + "/Tarvik.ini").toUtf8())) << lines[1].toStdString();

        // A second terminal does what the line says, with a text of its own: the driver gets it.
        const QRegularExpressionMatch said = QRegularExpression(QStringLiteral("echo 'text Hello' >(\\S+)"))
                                                 .match(QString::fromUtf8(lines[1]));
        ASSERT_TRUE(said.hasMatch()) << lines[1].toStdString();
        const QString input = said.captured(1);
        QProcess second;
        second.start("bash", {"-c", "echo 'text Hello from a second terminal' >\"$1\"", "bash", input});
        ASSERT_TRUE(second.waitForFinished(10000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        ASSERT_TRUE(first.waitFor(
            [&] {
                return test::fileBytes(folder + "/data/tarvik_messages.txt")
                    .contains("from a second terminal");
            },
            20000))
            << first.err.toStdString();
        EXPECT_EQ(simRecords(record, "queued").size(), 2u);

        const QByteArray ini = test::fileBytes(folder + "/Tarvik.ini");
        EXPECT_EQ(test::iniValue(ini, "CDPD", "Active"), "True");
        EXPECT_EQ(test::iniValue(ini, "GPS", "UDPActive"), "True");
        EXPECT_EQ(QFile(folder + "/Tarvik.ini").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

        // The terminal, the simulator and the feed run beside the script; ending the terminal stops the
        // others.
        const std::vector<qint64> children = childrenOf(first.process.processId());
        EXPECT_EQ(children.size(), 3u);
        qint64 terminal = 0;
        for (qint64 pid : children)
            if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == folder + "/tarvik")
                terminal = pid;
        ASSERT_NE(terminal, 0);
        ::kill(static_cast<pid_t>(terminal), SIGTERM);
        ASSERT_TRUE(first.process.waitForFinished(30000));
        first.read();
        EXPECT_EQ(first.process.exitCode(), 0);
        EXPECT_TRUE(first.err.contains("<STOP> Tarvik stopped"));
        for (qint64 pid : children)
            EXPECT_TRUE(processGone(pid)) << pid;
        ASSERT_EQ(simRecords(record, "exit").size(), 1u);
        EXPECT_FALSE(QFileInfo::exists(input));  // the pipe goes with the simulator
        EXPECT_EQ(test::sanitizerReport(first.err), QByteArray()) << first.err.toStdString();
    }

    const QByteArray recordBefore = test::fileBytes(record);
    StartTerminal second(folder);
    ASSERT_TRUE(second.waitForErr("<BUFFER> Startup Event", 60000)) << second.err.toStdString();
    // The shell became the terminal, which runs alone; nothing was said and the simulator was not started.
    const qint64 pid = second.process.processId();
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)), folder + "/tarvik");
    EXPECT_TRUE(childrenOf(pid).empty());
    second.process.terminate();
    ASSERT_TRUE(second.process.waitForFinished(30000));
    second.read();
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.out.isEmpty()) << second.out.toStdString();
    EXPECT_EQ(test::fileBytes(record), recordBefore);
    EXPECT_EQ(test::sanitizerReport(second.err), QByteArray()) << second.err.toStdString();
}

}  // namespace
}  // namespace tarvik
