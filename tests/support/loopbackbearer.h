#pragma once

// A sixth bearer that exists only in the tests, built the way a bearer's folder builds its module: its own
// number, name, row and settings section ([LOOPBACK] Active, Port), an opener, a receive tick on a timer of
// its own and a modem machine. It keeps the frame sets the link sends it and hands frame sets queued in
// `inbound` to the parser on its receive tick. No Qt, no gtest.

#include <memory>
#include <string>
#include <vector>

#include "bearers/bearermodule.h"

namespace tarvik::test {

inline constexpr std::int32_t kLoopbackNumber = 6;

// Last in preference; marked failed after three unanswered frame sets, never probed.
inline constexpr BearerProfile kLoopbackProfile{
    .number = kLoopbackNumber,
    .preference = 6,
    .logName = "Loopback",
    .choice = ChoiceRule::Ready,
    .retxBase = 5,
    .minGap = 1,
    .failure = {.markFailed = true, .probeDelay = 60},
    .probe = {.kind = ProbeSchedule::Kind::Never},
};

class LoopbackBearer : public Bearer {
public:
    LoopbackBearer() : Bearer(kLoopbackProfile) {}
    std::string_view name() const override { return "Loopback"; }
    bool portOpen() override { return open; }
    void send(const Bytes& frameSet, bool) override { sent.push_back(frameSet); }

    bool open = false;
    std::vector<Bytes> sent;
};

// What the loopback module builds and keeps.
struct LoopbackParts : ModemMachine {
    explicit LoopbackParts(BearerParts& p) : parts(p), timer(p.makeTimer(200)) {
        timer->onTimeout = [this] { receiveTick(); };
    }
    bool portOpen() override { return bearer.open; }
    void step() override { ++machineSteps; }

    LinkRecord& record() { return *parts.link.linkRecord(kLoopbackNumber); }

    // Takes the port down, then opens it while [LOOPBACK] Active is on.
    void open() {
        timer->stop();
        bearer.open = false;
        LinkRecord& r = record();
        r.enter(BearerState::Start);
        r.available = 0;
        r.changed = true;
        if (!active) {
            parts.log.addText1("<COM> Loopback port closed");
            return;
        }
        bearer.open = true;
        r.enter(BearerState::Ready);
        r.available = 1;
        r.set(LinkOk::Working);
        timer->start();
        ++opened;
        parts.log.addText1("<COM> Loopback port " + std::to_string(port) + " open");
    }
    void receiveTick() {
        for (const Bytes& b : inbound)
            parts.parser.parse(bearer.name(), b, false);
        inbound.clear();
    }

    BearerParts parts;
    std::unique_ptr<Timer> timer;
    LoopbackBearer bearer;
    bool active = false;    // [LOOPBACK] Active
    std::int32_t port = 0;  // [LOOPBACK] Port
    int opened = 0, machineSteps = 0;
    std::vector<Bytes> inbound;
};

// The loopback bearer's registration.
inline BearerModule loopbackModule(BearerParts& parts) {
    auto p = std::make_shared<LoopbackParts>(parts);
    LoopbackParts* lp = p.get();
    return {.number = kLoopbackNumber,
            .bearer = &lp->bearer,
            .openOrder = 70,  // after the Internet socket
            .open = [lp] { lp->open(); },
            .readSettings =
                [lp](SettingsReader& r) {
                    r.readBool(lp->active, "LOOPBACK", "Active", false);
                    r.readInt(lp->port, "LOOPBACK", "Port", 0);
                },
            .status = BearerStatusRow{.row = {"Loopback:", "055"},
                                      .activeName = "Loopback",
                                      .configured = [lp] { return lp->active; },
                                      .text =
                                          [lp] {
                                              return std::string(lp->record().in(BearerState::Ready)
                                                                     ? "Loopback: OK"
                                                                     : "Loopback: Closed");
                                          }},
            .machine = lp,
            .parts = p};
}

inline LoopbackParts& loopbackParts(const BearerModule& m) {
    return *static_cast<LoopbackParts*>(m.parts.get());
}

}  // namespace tarvik::test
