#include "support/dispatchsimprocess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "support/sanitizerreport.h"

#ifndef TARVIK_DISPATCH_SIM_EXE
#define TARVIK_DISPATCH_SIM_EXE ""
#endif
#ifndef TARVIK_GLOBALSTAR_SIM_EXE
#define TARVIK_GLOBALSTAR_SIM_EXE ""
#endif

namespace tarvik::test {

DispatchSimProcess::DispatchSimProcess(const QStringList& args) : DispatchSimProcess(programPath(), args) {}

DispatchSimProcess::DispatchSimProcess(const QString& program, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    keepLeakChecking(env);
    process_.setProcessEnvironment(env);
    process_.start(program, args);
    process_.waitForStarted(10000);
}

DispatchSimProcess::~DispatchSimProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.closeWriteChannel();  // the simulator ends at the end of its input
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const QByteArray report = sanitizerReport(process_.readAllStandardError());
    if (!report.isEmpty()) ADD_FAILURE() << process_.program().toStdString() << ":\n" << report.toStdString();
}

QString DispatchSimProcess::programPath() {
    return QStringLiteral(TARVIK_DISPATCH_SIM_EXE);
}

QString DispatchSimProcess::globalstarSimPath() {
    return QStringLiteral(TARVIK_GLOBALSTAR_SIM_EXE);
}

quint16 DispatchSimProcess::waitReady(int timeoutMs) {
    QJsonObject ready = waitFor(QStringLiteral("ready"), timeoutMs);
    return ready.isEmpty()
               ? 0
               : ready[QStringLiteral("listen")].toString().section(QLatin1Char(':'), 1).toUShort();
}

void DispatchSimProcess::readLines() {
    buffer_ += process_.readAllStandardOutput();
    qsizetype eol;
    while ((eol = buffer_.indexOf('\n')) >= 0) {
        QByteArray line = buffer_.left(eol);
        buffer_.remove(0, eol + 1);
        QJsonParseError error;
        QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            badLines_ << QString::fromUtf8(line);
            continue;
        }
        records_.push_back(doc.object());
    }
}

QJsonObject DispatchSimProcess::waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (true) {
        readLines();
        while (next_ < records_.size()) {
            const QJsonObject& r = records_[next_++];
            if (match(r)) return r;
        }
        if (timer.elapsed() > timeoutMs) return {};
        if (process_.state() == QProcess::NotRunning && process_.bytesAvailable() == 0) return {};
        process_.waitForReadyRead(50);
    }
}

QJsonObject DispatchSimProcess::waitFor(const QString& ev, int timeoutMs) {
    return waitFor([&](const QJsonObject& r) { return r[QStringLiteral("ev")].toString() == ev; }, timeoutMs);
}

std::vector<QJsonObject> DispatchSimProcess::records(const QString& ev) {
    readLines();
    std::vector<QJsonObject> out;
    for (const QJsonObject& r : records_)
        if (ev.isEmpty() || r[QStringLiteral("ev")].toString() == ev) out.push_back(r);
    return out;
}

void DispatchSimProcess::command(const QString& line) {
    process_.write((line + QLatin1Char('\n')).toUtf8());
    process_.waitForBytesWritten(1000);
}

}  // namespace tarvik::test
