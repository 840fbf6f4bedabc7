#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace tarvik {

// Tells when the wall clock was set or the local UTC offset changed (a daylight-saving switch): a timerfd
// armed with TFD_TIMER_CANCEL_ON_SET wakes on every clock setting, and a once-a-second check compares the
// UTC offset with the last one seen.
class TimeChangeWatcher : public QObject {
    Q_OBJECT
public:
    explicit TimeChangeWatcher(QObject* parent = nullptr);
    ~TimeChangeWatcher() override;

    // Compares the UTC offset with the last one seen; emits timeChanged when it moved.
    void checkOffset();

signals:
    void timeChanged();

private:
    void arm();
    void onClockSet();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer offsetTimer_;
    long lastOffset_ = 0;
};

}  // namespace tarvik
