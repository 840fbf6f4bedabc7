#pragma once

#include <functional>
#include <memory>

#include "core/messagesound.h"
#include "core/screenwake.h"
#include "link/linkports.h"
#include "mainwindow/form1.h"
#include "position/positioning.h"
#include "position/waypoints.h"

namespace tarvik {

// The link protocol's view of the main window. The lamps are real; the message view, the compose box and
// the test panel are stand-ins until the main window's compose and message view land.
class WindowLinkAdapter : public LinkWindow {
public:
    explicit WindowLinkAdapter(std::unique_ptr<Form1>& form) : form_(form) {}

    void setRX(bool onoff, std::int32_t period) override {
        if (form_) form_->setRX(onoff, period);
    }
    void setTX(bool onoff, std::int32_t period) override {
        if (form_) form_->setTX(onoff, period);
    }
    void addRichText(const std::string&, const std::string&) override {}  // stand-in
    bool blockAcknowledgements() override { return false; }               // stand-in: "Block" unticked
    std::string composeInFlight() override { return {}; }                 // stand-in: nothing in flight
    void unlockCompose() override {}                                      // stand-in

private:
    std::unique_ptr<Form1>& form_;
};

// Stand-in for the bearers until they land: no port is open and nothing is sent.
class NoBearers : public LinkSenders {
public:
    bool portOpen(std::int32_t) override { return false; }
    void sendSat(const Bytes&) override {}
    void sendInternet(const Bytes&, bool) override {}
    void sendRF(const Bytes&) override {}
    void SendGlobalstar(const Bytes&, const std::array<std::int16_t, 4>&, std::int32_t,
                        std::int32_t) override {}
    void sendIridiumMess(const Bytes&) override {}
    bool gpsPortOpen() override { return false; }
    void writeGpsPort(const Bytes&) override {}
};

// What the link protocol changes in positioning: the first-fix count of the reporting rules.
class PositioningLinkAdapter : public LinkPositioning {
public:
    explicit PositioningLinkAdapter(Positioning& positioning) : positioning_(positioning) {}
    void setFirstFixCount(std::int16_t value) override { positioning_.firstFixCount = value; }

private:
    Positioning& positioning_;
};

// The server's waypoint messages: the waypoint file in the program folder, and the Reporting dialog's list,
// refreshed through `showWayPointsHook` while the dialog is loaded (empty while it is not).
class WaypointsLinkAdapter : public LinkWaypoints {
public:
    WaypointsLinkAdapter(WaypointTable& table, const Settings& settings, EventLog& log)
        : table_(table), settings_(settings), log_(log) {}

    void saveWaypoints() override { tarvik::saveWaypoints(table_, settings_.appFolder, log_); }
    void showWayPoints(std::int32_t selected) override {
        if (showWayPointsHook) showWayPointsHook(selected);
    }

    std::function<void(std::int32_t)> showWayPointsHook;

private:
    WaypointTable& table_;
    const Settings& settings_;
    EventLog& log_;
};

// What the link asks for when a server text is shown: the message sound and the screen woken.
class AlertsLinkAdapter : public LinkAlerts {
public:
    AlertsLinkAdapter(MessageSound& sound, ScreenWake& wake) : sound_(sound), wake_(wake) {}
    void playSounds() override { sound_.playSounds(); }
    void CancelScreenSaver() override { wake_.CancelScreenSaver(); }

private:
    MessageSound& sound_;
    ScreenWake& wake_;
};

}  // namespace tarvik
