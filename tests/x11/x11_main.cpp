// Entry point of the X11 tests: a desktop of their own (Xvfb and openbox), then the QApplication on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <memory>

#include "x11/xdesktop.h"

namespace tarvik::test {
namespace {
XSession* desktop = nullptr;
}
XSession* xDesktop() {
    return desktop;
}
}  // namespace tarvik::test

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;

    // Listing the tests needs no desktop.
    std::unique_ptr<tarvik::test::XSession> session;
    if (!listing) session = std::make_unique<tarvik::test::XSession>();
    if (session && session->ok()) {
        qputenv("DISPLAY", session->display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    tarvik::test::desktop = session.get();
    int status;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
