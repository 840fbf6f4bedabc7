#include "support/tarvikprocess.h"

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "support/sanitizerreport.h"

#ifndef TARVIK_EXE
#define TARVIK_EXE ""
#endif

namespace tarvik::test {
namespace {

QProcessEnvironment environmentFor(const QStringList& extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.*.info=true"));
    keepLeakChecking(env);
    for (const QString& kv : extra) {
        int eq = kv.indexOf(QLatin1Char('='));
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    return env;
}

}  // namespace

TarvikProcess::TarvikProcess() {
    const QString exe = QStringLiteral(TARVIK_EXE);
    // A hard link keeps the program's own path inside the temporary folder; copy when that fails.
    if (::link(exe.toLocal8Bit().constData(), programPath().toLocal8Bit().constData()) != 0)
        QFile::copy(exe, programPath());
}

TarvikProcess::~TarvikProcess() {
    if (!process_) return;
    // Asked to end, the program shuts down in order and exits, so its leaks are reported on its standard
    // error; a program that ignores the request is killed and the test fails.
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(30000)) {
            ADD_FAILURE() << "tarvik did not end within 30 s of SIGTERM";
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    readOutput();
    const QByteArray report = sanitizerReport(err_);
    if (!report.isEmpty())
        ADD_FAILURE() << "tarvik (" << folder().toStdString() << "):\n" << report.toStdString();
}

QString TarvikProcess::programPath() const {
    return dir_.filePath(QStringLiteral("tarvik"));
}

void TarvikProcess::writeFile(const QString& name, const QByteArray& contents) {
    QFile f(dir_.filePath(name));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(contents);
}

void TarvikProcess::start(const QStringList& extraEnv) {
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environmentFor(extraEnv));
    process_->setWorkingDirectory(dir_.path());
    process_->start(programPath(), {});
    process_->waitForStarted(10000);
}

void TarvikProcess::readOutput() {
    if (!process_) return;
    QByteArray chunk = process_->readAllStandardError();
    err_ += chunk;
    lines_.clear();
    const QByteArray prefix("tarvik.eventlog: ");
    for (const QByteArray& line : err_.split('\n')) {
        int at = line.indexOf(prefix);
        if (at >= 0) lines_ << QString::fromUtf8(line.mid(at + prefix.size()));
    }
}

bool TarvikProcess::waitForLog(const QString& text, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        readOutput();
        for (const QString& line : lines_)
            if (line.contains(text)) return true;
        if (process_->state() == QProcess::NotRunning) return false;
        process_->waitForReadyRead(100);
    }
    return false;
}

QStringList TarvikProcess::logLines() {
    readOutput();
    return lines_;
}

QByteArray TarvikProcess::stderrText() {
    readOutput();
    return err_;
}

bool TarvikProcess::waitForExit(int timeoutMs) {
    bool done = process_->waitForFinished(timeoutMs);
    readOutput();
    return done;
}

void TarvikProcess::kill() {
    process_->kill();
    process_->waitForFinished(5000);
}

void TarvikProcess::terminate() {
    process_->terminate();
}

QProcess* startSecond(const TarvikProcess& first, const QStringList& extraEnv) {
    auto* p = new QProcess();
    p->setProcessEnvironment(environmentFor(extraEnv));
    p->start(first.programPath(), {});
    p->waitForStarted(10000);
    return p;
}

}  // namespace tarvik::test
