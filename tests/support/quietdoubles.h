#pragma once

// Doubles for tests of the main window that need a report queue and a screen-saver platform but look only
// at what was queued: the texts queued, and a display with no screen saver that counts its wake-ups.

#include <string>
#include <vector>

#include "core/screenwake.h"
#include "position/reportqueue.h"

namespace tarvik::test {

class CountingMessages : public ReportQueue {
public:
    std::vector<std::string> texts;
    void formBlock(std::int32_t, std::int32_t, const Bytes& text, std::int32_t, std::int32_t, const GpsFix&,
                   bool, const std::string&) override {
        texts.push_back(toString(text));
    }
};

class NoSavers : public ScreenSaverPlatform {
public:
    std::vector<int> runningSavers() override { return {}; }
    void closeSaver(int) override {}
    void displayRequired() override { ++wakes; }
    int wakes = 0;
};

}  // namespace tarvik::test
