#pragma once

#include "bearers/satellite/satstates.h"
#include "link/link.h"
#include "position/positioning.h"
#include "position/reportingpass.h"

namespace tarvik {

// The reporting pass's reports go into the link protocol's message store.
class LinkReportQueue : public ReportQueue {
public:
    explicit LinkReportQueue(Link& link) : link_(link) {}
    void formBlock(std::int32_t type, std::int32_t eventCode, const Bytes& text, std::int32_t pagerNumber,
                   std::int32_t priority, const GpsFix& fix, bool store,
                   const std::string& displayText) override {
        link_.formBlock(type, eventCode, text, pagerNumber, priority, fix, store, displayText);
    }

private:
    Link& link_;
};

// The bearer state the pass reads, and the restart of the satellite terminal when it is the GPS source.
class LinkReportingBearers : public ReportingBearers {
public:
    explicit LinkReportingBearers(Link& link) : link_(link) {}
    std::int32_t activeModem() override { return link_.activeModem; }
    bool satelliteReady() override { return link_.satLink.in(SatState::Ready); }
    void restartSatellite() override {
        link_.satLink.enter(SatState::CheckTerminal);
        link_.satLink.available = 0;
        link_.satLink.changed = true;
        link_.chooseActive();
    }

private:
    Link& link_;
};

class PositioningReceiverReset : public ReceiverReset {
public:
    explicit PositioningReceiverReset(Positioning& positioning) : positioning_(positioning) {}
    void resetGPS(bool full) override { positioning_.resetGPS(full); }

private:
    Positioning& positioning_;
};

}  // namespace tarvik
