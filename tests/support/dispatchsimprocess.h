#pragma once

// Runs tests/sim's tarvik-dispatch-sim as a separate process and reads its record: one JSON object per
// line on its standard output (tests/sim/README.md describes the options, commands and records).

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <vector>

namespace tarvik::test {

class DispatchSimProcess {
public:
    // Starts the program with these arguments; it ends when this object goes (stdin closed, then killed).
    explicit DispatchSimProcess(const QStringList& args);
    // Another simulator of tests/sim with the same records and control lines (tarvik-sat-sim,
    // tarvik-globalstar-sim, tarvik-sbd-sim).
    DispatchSimProcess(const QString& program, const QStringList& args);
    ~DispatchSimProcess();
    DispatchSimProcess(const DispatchSimProcess&) = delete;
    DispatchSimProcess& operator=(const DispatchSimProcess&) = delete;

    static QString programPath();
    static QString globalstarSimPath();

    // Waits for the "ready" record and returns the port the simulator listens on; 0 on failure.
    quint16 waitReady(int timeoutMs = 10000);

    // Waits for the next record, after the ones returned so far, for which `match` holds; the records before
    // it are passed over. An empty object on time-out or when the program has ended.
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs = 5000);
    QJsonObject waitFor(const QString& ev, int timeoutMs = 5000);

    // Every record read so far (passed over or not) whose "ev" is `ev` (all records for an empty `ev`),
    // after reading what is already waiting on the pipe.
    std::vector<QJsonObject> records(const QString& ev = {});

    // Writes one control command line.
    void command(const QString& line);

    QProcess& process() { return process_; }
    // Output lines that were not JSON objects (there should be none).
    const QStringList& badLines() const { return badLines_; }

private:
    void readLines();

    QProcess process_;
    QByteArray buffer_;
    std::vector<QJsonObject> records_;
    std::size_t next_ = 0;
    QStringList badLines_;
};

}  // namespace tarvik::test
