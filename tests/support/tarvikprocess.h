#pragma once

// Runs the real tarvik executable from a temporary program folder and follows its event log through the
// "tarvik.eventlog" logging category on its standard error.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace tarvik::test {

class TarvikProcess {
public:
    // Makes a fresh program folder holding a link to (or a copy of) the executable.
    TarvikProcess();
    // Ends a program still running with SIGTERM (an orderly shutdown, so LeakSanitizer checks it at exit) and
    // fails the test on a sanitizer report in its standard error.
    ~TarvikProcess();

    QString folder() const { return dir_.path(); }
    QString programPath() const;

    // Writes Tarvik.ini (or another file) into the program folder before the start.
    void writeFile(const QString& name, const QByteArray& contents);

    void start(const QStringList& extraEnv = {});
    // Waits for an event-log line containing `text`; false on time-out or exit.
    bool waitForLog(const QString& text, int timeoutMs = 20000);
    // Lines of the event log so far, without the category prefix.
    QStringList logLines();
    QByteArray stderrText();
    bool waitForExit(int timeoutMs);
    void kill();  // SIGKILL: a crash, nothing is checked at exit
    void terminate();
    QProcess& process() { return *process_; }

private:
    void readOutput();

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    QByteArray err_;
    QStringList lines_;
};

// Starts a second process on the same program folder.
QProcess* startSecond(const TarvikProcess& first, const QStringList& extraEnv = {});

}  // namespace tarvik::test
