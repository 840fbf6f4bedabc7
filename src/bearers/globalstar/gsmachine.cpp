#include "bearers/globalstar/gsmachine.h"

#include <array>

#include "core/guard.h"

namespace tarvik {

namespace {

// The dial decision's "nearly full": ten entries short of the table's last usable one.
constexpr std::int32_t kNearlyFull = kMsgTableSize - 1 - 10;

// What the state's command waits for: "OK" (or "0").
struct OkSeen {
    const LinkRecord& r;
    bool operator()() const { return r.okSeen != 0; }
};

}  // namespace

GlobalstarMachine::GlobalstarMachine(Parts p)
    : link_(p.link),
      gs_(p.link.gsLink),
      window_(p.window),
      path_(p.path),
      serComm4_(p.serComm4),
      settings_(p.settings),
      time_(p.time),
      log_(p.log) {}

void GlobalstarMachine::sendCommand(std::string_view command) {
    if (command == "+++") {
        static constexpr std::uint8_t escape[] = {'+', '+', '+'};
        path_.writeComm(escape, true);
        return;
    }
    Bytes line{'\r', '\n'};
    line.insert(line.end(), command.begin(), command.end());
    line.push_back('\r');
    path_.writeComm(line, false);
}

void GlobalstarMachine::enter(GsState s) {
    gs_.enter(s);
    gs_.changed = true;
    gs_.awaiting = false;
}

void GlobalstarMachine::giveUp() {
    gs_.available = 0;
    link_.chooseActive();
}

void GlobalstarMachine::await() {
    gs_.okSeen = 0;
    gs_.commandTime = now();
    gs_.awaiting = true;
}

void GlobalstarMachine::step() {
    auto command = [&](std::string_view text) {
        return [this, text] {
            gs_.okSeen = 0;
            sendCommand(text);
        };
    };
    switch (static_cast<GsState>(gs_.state)) {
        case GsState::WaitForModem:
            if (!gs_.awaiting) {
                if (serComm4_.CommCTS()) await();
            } else if (since(gs_.commandTime) >= kPause) {
                enter(GsState::Escape);
                gs_.available = 0;
            }
            return;
        case GsState::Escape:
            if (!gs_.awaiting) {
                gs_.okSeen = 0;
                guarded(log_, "checkModems", [&] { sendCommand("+++"); });
                gs_.commandTime = now();
                gs_.awaiting = true;
            } else if (since(gs_.commandTime) >= kEscapeGuard) {
                enter(GsState::HangUp);
            }
            return;
        case GsState::HangUp:
            // No answer in 5 s: back to waiting for the modem.
            commandAndWait(gs_, time_, log_,
                           {.timeout = 5,
                            .retryLimit = 1,
                            .next = num(GsState::Reset),
                            .fallback = num(GsState::WaitForModem)},
                           command("ATH"), OkSeen{gs_});
            return;
        case GsState::Reset:
            if (commandAndWait(gs_, time_, log_,
                               {.timeout = 10,
                                .retryLimit = 1,
                                .next = num(GsState::MessageIndication),
                                .fallback = num(GsState::WaitForModem)},
                               command("ATZ"), OkSeen{gs_}) == WaitOutcome::Answered) {
                gs_.serviceStatus = 4;  // not yet reported
                gs_.signal = 0;
                gs_.available = 0;
            }
            return;
        case GsState::MessageIndication: {
            const WaitOutcome o = commandAndWait(gs_, time_, log_,
                                                 {.timeout = kPollTimeout,
                                                  .retryLimit = kPollRetries,
                                                  .next = num(GsState::Idle),
                                                  .fallback = num(GsState::WaitForModem)},
                                                 command("AT$QCSMSA=1"), OkSeen{gs_});
            if (o == WaitOutcome::GaveUp) {
                gs_.awaiting = false;
                giveUp();
            }
            return;
        }
        case GsState::Idle:
            if (!gs_.awaiting) {
                gs_.okSeen = 0;
                guarded(log_, "checkModems", [&] { sendCommand("AT$QCSTATUS"); });
                gs_.commandTime = now();
                gs_.awaiting = true;
            } else if (gs_.okSeen != 0) {
                dialDecision();
            } else {
                pollTimeout();
            }
            return;
        case GsState::Dialling:
            if (!gs_.awaiting) {
                gs_.okSeen = 0;
                gs_.result = 0;
                guarded(log_, "checkModems", [&] { sendCommand("ATD#777"); });
                gs_.commandTime = now();
                gs_.awaiting = true;
                log_.addText1("Dialling Globalstar modem...");
            } else if (gs_.result == 2) {
                // Connected: PPP starts.
                gs_.connectCount += 1;
                gs_.retries = 0;
                gs_.connectTime = now();
                path_.negotiation().pppStart();
                enter(GsState::Negotiating);
            } else if (gs_.result == 1 && since(gs_.commandTime) >= kAfterDialFailure) {
                enter(GsState::MessageIndication);
                gs_.serviceStatus = 2;
                gs_.retries = 0;
                link_.chooseActive();
                log_.addText1("Could not dial Globalstar modem");
            } else if (gs_.result == 0 && since(gs_.commandTime) >= kNoDialResult) {
                enter(GsState::Pause);
                giveUp();
                log_.addText1("Could not dial Globalstar modem");
            }
            return;
        case GsState::Negotiating:
            path_.negotiation().negotiationStep();
            return;
        case GsState::Online:
            keepAlive();
            hangUpRules();
            return;
        case GsState::CarrierLost:
            hangUpRules();
            return;
        case GsState::Terminating:
            if (!gs_.awaiting) {
                gs_.okSeen = 0;
                guarded(log_, "checkModems", [&] { path_.negotiation().sendTerminateRequest(); });
                gs_.commandTime = now();
                gs_.awaiting = true;
            } else if (since(gs_.commandTime) >= kTerminateRepeat) {
                gs_.awaiting = false;
                gs_.retries += 1;
                if (gs_.retries >= kTerminateRequests) {
                    log_.addText1("<COM> Globalstar modem offline");
                    enter(GsState::Pause);
                    gs_.available = 0;
                }
            }
            return;
        case GsState::Pause:
            if (!gs_.awaiting) {
                await();
            } else if (since(gs_.commandTime) >= kPause) {
                enter(GsState::Escape);
                gs_.available = 0;
            }
            return;
    }
}

// States 4 and 23 without an answer in 2 s: the command goes out again; the fourth time the modem is
// looked for afresh.
void GlobalstarMachine::pollTimeout() {
    if (since(gs_.commandTime) < kPollTimeout) return;
    gs_.awaiting = false;
    gs_.retries += 1;
    if (gs_.retries >= kPollRetries) {
        enter(GsState::WaitForModem);
        giveUp();
    }
}

void GlobalstarMachine::dialDecision() {
    if (link_.activeModem == bearer::GS) {
        const bool needed = (since(gs_.lastOnline) >= float(settings_.bufferTime) && link_.queuedItems > 0) ||
                            link_.queuedUrgent > 0 || gs_.dialRequest || link_.queuedSlots >= kNearlyFull;
        if (needed) {
            if (gs_.connectCount < kCallsWithoutServer || gs_.is(LinkOk::Failed)) {
                gs_.unanswered = 0;
                gs_.result = 0;
                gs_.callReason = gs_.dialRequest ? 1 : 0;
                enter(GsState::Dialling);
            } else {
                // Calls connect but the server never answers: rest the bearer and reset the modem.
                gs_.dialRequest = false;
                gs_.connectCount = 0;
                gs_.set(LinkOk::Failed);
                gs_.lastProbe = now();
                gs_.probeDelay = kFailedProbeDelay;
                enter(GsState::Escape);
                giveUp();
            }
            return;
        }
    }
    if (since(gs_.commandTime) >= kPollTimeout) {
        gs_.retries = 0;
        enter(GsState::MessageIndication);
    }
}

void GlobalstarMachine::keepAlive() {
    window_.setTX(true, 1);
    if (since(gs_.lastKeepAlive) >= 1) {
        const Settings& s = settings_;
        guarded(log_, "checkModems", [&] {
            path_.SendGlobalstar(Bytes{0x00}, {s.gsAddress1, s.gsAddress2, s.gsAddress3, s.gsAddress4},
                                 s.gsReceivePort, s.gsTransmitPort);
        });
        const float t = now();
        gs_.commandTime = t;
        gs_.lastProbe = t;
        gs_.lastKeepAlive = t;
    }
    gs_.lastOnline = now();
}

void GlobalstarMachine::hangUpRules() {
    const bool reasonsGone = (gs_.callReason > 0 && since(gs_.lastRx) >= float(settings_.gsPPPTimeout)) ||
                             (gs_.callReason == 0 && link_.queuedItems == 0) ||
                             link_.activeModem != bearer::GS;
    if (reasonsGone || since(gs_.connectTime) >= kMaxCall) {
        enter(GsState::Terminating);
        window_.setTX(false, 1);
        giveUp();
    }
}

}  // namespace tarvik
