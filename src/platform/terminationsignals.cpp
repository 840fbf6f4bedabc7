#include "platform/terminationsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tarvik {
namespace {

// The write end of the pipe, for the signal handler (async-signal-safe: write(2) only).
volatile int writeFd = -1;

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onTerminationSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (writeFd >= 0) {
        const ssize_t written = ::write(writeFd, &byte, 1);
        (void)written;  // a full pipe already holds a request
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = fds[0];
    writeFd = fds[1];
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    installed_ = true;
    for (int s : kSignals) {
        // A signal the starter ignores (nohup, a background job's Ctrl+C) stays ignored.
        struct sigaction old;
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        if (::sigaction(s, &action, nullptr) != 0) installed_ = false;
    }
}

TerminationSignals::~TerminationSignals() {
    for (int s : kSignals) {
        struct sigaction current;
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == onTerminationSignal)
            ::signal(s, SIG_DFL);
    }
    delete notifier_;
    const int fd = writeFd;
    writeFd = -1;
    if (fd >= 0) ::close(fd);
    if (readFd_ >= 0) ::close(readFd_);
}

void TerminationSignals::readPipe() {
    unsigned char byte;
    while (::read(readFd_, &byte, 1) == 1)
        emit terminationRequested(byte);
}

}  // namespace tarvik
