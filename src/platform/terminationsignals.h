#pragma once

#include <QObject>

class QSocketNotifier;

namespace tarvik {

// Turns SIGTERM, SIGINT and SIGHUP (a `kill`, Ctrl+C in the terminal that started the program, the end of
// the session) into `terminationRequested` on the event loop, so that the program can shut down in order
// instead of dying where it stands. The handler only writes the signal's number into a pipe; the first signal
// of each kind puts the default action back, so a second one ends the program at once. A signal that is
// ignored when the object is made stays ignored.
// One object per process: the handler reaches its pipe through a static descriptor.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up (the signals then keep their default action).
    bool installed() const { return installed_; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

}  // namespace tarvik
