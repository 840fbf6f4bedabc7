#include "platform/timechangewatcher.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>
#include <ctime>

namespace tarvik {
namespace {

long currentOffset() {
    tzset();  // glibc does not re-read a changed /etc/localtime by itself
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

}  // namespace

TimeChangeWatcher::TimeChangeWatcher(QObject* parent) : QObject(parent), lastOffset_(currentOffset()) {
    fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        arm();
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &TimeChangeWatcher::onClockSet);
    }
    offsetTimer_.setInterval(1000);
    connect(&offsetTimer_, &QTimer::timeout, this, &TimeChangeWatcher::checkOffset);
    offsetTimer_.start();
}

TimeChangeWatcher::~TimeChangeWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

void TimeChangeWatcher::arm() {
    // An absolute expiry far in the future: the timer never fires, it is only cancelled by clock settings.
    itimerspec spec{};
    spec.it_value.tv_sec = time(nullptr) + 10L * 365 * 86400;
    timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void TimeChangeWatcher::onClockSet() {
    std::uint64_t expirations = 0;
    ssize_t n = ::read(fd_, &expirations, sizeof expirations);
    (void)n;  // ECANCELED: the clock was set
    arm();
    lastOffset_ = currentOffset();
    emit timeChanged();
}

void TimeChangeWatcher::checkOffset() {
    long offset = currentOffset();
    if (offset != lastOffset_) {
        lastOffset_ = offset;
        emit timeChanged();
    }
}

}  // namespace tarvik
