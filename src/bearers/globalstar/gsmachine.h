#pragma once

#include <cstdint>
#include <string_view>

#include "bearers/globalstar/ppp/datapath.h"
#include "bearers/modemsupervision.h"
#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/timehelpers.h"
#include "link/link.h"
#include "link/linkports.h"

namespace tarvik {

// The Globalstar modem's machine in gsLink, one step per supervision tick while serComm4 is open: it
// resets and registers the modem, polls its status every 2 s, dials ("ATD#777") only when something needs
// the call (the buffer hold time passed with items queued, an urgent item, the network's dial request, a
// nearly full message table), runs PPP over the call, keeps it alive with a one-byte datagram a second and
// hangs up as soon as its reasons are gone, at the latest 115 s after the link came up. The receive tick
// (GlobalstarReceiver) records the modem's answers in gsLink for the next step.
class GlobalstarMachine : public ModemMachine {
public:
    struct Parts {
        Link& link;          // gsLink, activeModem, the queue counts, chooseActive
        LinkWindow& window;  // the transmit lamp
        GlobalstarPpp& path;
        SerialPort& serComm4;
        const Settings& settings;
        TimeHelpers& time;
        EventLog& log;
    };

    // Seconds: the longest call, the wait for CTS and the pauses before the escape, the escape's guard time.
    static constexpr float kMaxCall = 115;
    static constexpr float kPause = 1.5f;
    static constexpr float kEscapeGuard = 3;
    static constexpr float kPollTimeout = 2;
    static constexpr float kNoDialResult = 155;
    static constexpr float kAfterDialFailure = 10;
    static constexpr float kTerminateRepeat = 2;
    static constexpr float kFailedProbeDelay = 600;
    static constexpr std::int32_t kPollRetries = 4;
    static constexpr std::int32_t kCallsWithoutServer = 4;
    static constexpr std::int32_t kTerminateRequests = 3;

    explicit GlobalstarMachine(Parts parts);

    bool portOpen() override { return serComm4_.CommIsOpen(); }
    void step() override;

    // "\r\n" + command + "\r" through the transmit buffer; "+++" goes alone and drops what still waits.
    void sendCommand(std::string_view command);

private:
    float now() { return time_.clock().secondsSinceMidnight(); }
    float since(float stamp) { return time_.elapsedSeconds(stamp); }
    void enter(GsState s);
    void giveUp();
    void await();  // okSeen cleared, commandTime stamped, awaiting set: nothing is sent
    void pollTimeout();
    void dialDecision();
    void keepAlive();
    void hangUpRules();

    Link& link_;
    LinkRecord& gs_;
    LinkWindow& window_;
    GlobalstarPpp& path_;
    SerialPort& serComm4_;
    const Settings& settings_;
    TimeHelpers& time_;
    EventLog& log_;
};

}  // namespace tarvik
