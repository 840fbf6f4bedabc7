#pragma once

#include <memory>

#include "link/linkports.h"
#include "mainwindow/form1.h"
#include "position/positioning.h"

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

// What the link protocol changes in positioning: the first-fix count of the reporting rules.
class PositioningLinkAdapter : public LinkPositioning {
public:
    explicit PositioningLinkAdapter(Positioning& positioning) : positioning_(positioning) {}
    void setFirstFixCount(std::int16_t value) override { positioning_.firstFixCount = value; }

private:
    Positioning& positioning_;
};

}  // namespace tarvik
