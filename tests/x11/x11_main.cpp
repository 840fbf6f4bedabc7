// Entry point of the tests that need a real X display with a window manager, as on a vehicle's screen: it
// starts Xvfb (-noreset, so that a client's disconnect never resets it under the next one) and openbox,
// which frames every window and publishes the frame's size, and runs the tests with Qt on that display.
// When either cannot start, every test skips and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "x11/x11display.h"

namespace tarvik::test {

std::string x11Unavailable = "the X display was not started";

namespace {

// A program run for the whole test process and ended with it.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 50 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Starts `args` with its output thrown away, except the descriptor `keepFd`, which the child inherits.
bool spawn(Child& child, const std::vector<std::string>& args, int keepFd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        if (keepFd != 1) ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    child.pid = pid;
    return true;
}

// Xvfb on the first free display; its number is what it writes to the -displayfd pipe.
std::string startXvfb(Child& xvfb) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const bool started = spawn(xvfb,
                               {"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp",
                                "-screen", "0", "1280x1024x24"},
                               fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (started && ::poll(&p, 1, 10000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

}  // namespace
}  // namespace tarvik::test

int main(int argc, char** argv) {
    using namespace tarvik::test;
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    Child xvfb, wm;
    std::unique_ptr<QApplication> app;
    const std::string display = startXvfb(xvfb);
    if (display.empty()) {
        x11Unavailable = "Xvfb did not start (is the xvfb package installed?)";
    } else if (::setenv("DISPLAY", display.c_str(), 1) != 0 || !spawn(wm, {"openbox", "--sm-disable"}) ||
               !waitForWindowManager(display)) {
        x11Unavailable =
            "the window manager openbox did not start on " + display + " (is the openbox package installed?)";
    } else {
        x11Unavailable.clear();
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        app = std::make_unique<QApplication>(argc, argv);
    }
    if (!x11Unavailable.empty()) {
        // Widgets cannot be made without a display: the tests skip before making any.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QApplication>(argc, argv);
    }
    const int result = RUN_ALL_TESTS();
    app.reset();
    return result;
}
