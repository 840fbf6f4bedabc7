#pragma once

// Test doubles of the link's interfaces to the rest of the program (link/linkports.h): the main window,
// positioning, the waypoint file and the alerts. No Qt and no gtest, so the fuzz targets use them too.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/eventlog.h"
#include "core/settings.h"
#include "core/waypoints.h"
#include "link/linkports.h"

namespace tarvik::test {

// The main window: what was shown, the lamps, the "Block" box and the compose box's text in flight.
class RecordingWindow : public LinkWindow {
public:
    std::vector<std::pair<std::string, std::string>> shown;  // addRichText(sender, text)
    int rxLit = 0;
    std::vector<std::pair<bool, std::int32_t>> tx;
    bool block = false;
    std::vector<std::pair<std::uint64_t, std::string>> delivered;  // messageDelivered(serial, text)
    int newMsgFlashes = 0;                                         // raiseNewMsgFlash calls

    void setRX(bool on, std::int32_t) override { rxLit += on ? 1 : 0; }
    void setTX(bool on, std::int32_t period) override { tx.emplace_back(on, period); }
    void addRichText(const std::string& sender, const std::string& text) override {
        shown.emplace_back(sender, text);
    }
    bool blockAcknowledgements() override { return block; }
    void messageDelivered(std::uint64_t serial, const std::string& text) override {
        delivered.emplace_back(serial, text);
    }
    void raiseNewMsgFlash() override { ++newMsgFlashes; }
};

class RecordingPositioning : public LinkPositioning {
public:
    std::int16_t firstFixCount = 0;
    void setFirstFixCount(std::int16_t v) override { firstFixCount = v; }
};

// waypoint.dat through the real writer; the Reporting dialog's refreshes recorded.
class FileWaypoints : public LinkWaypoints {
public:
    FileWaypoints(WaypointTable& table, Settings& settings, EventLog& log, Files& files = posixFiles())
        : table_(table), settings_(settings), log_(log), files_(files) {}
    void saveWaypoints() override {
        ++saves;
        tarvik::saveWaypoints(table_, settings_.appFolder, log_, files_);
    }
    void showWayPoints(std::int32_t selected) override { refreshes.push_back(selected); }

    int saves = 0;
    std::vector<std::int32_t> refreshes;

private:
    WaypointTable& table_;
    Settings& settings_;
    EventLog& log_;
    Files& files_;
};

class RecordingAlerts : public LinkAlerts {
public:
    int sounds = 0, wakes = 0;
    void playSounds() override { ++sounds; }
    void CancelScreenSaver() override { ++wakes; }
};

}  // namespace tarvik::test
