#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "bearers/globalstar/ppp/datapath.h"
#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/timehelpers.h"
#include "core/timer.h"
#include "link/link.h"
#include "link/linkports.h"

namespace tarvik {

// The Globalstar modem's 200 ms receive tick (Timer11, started and stopped by its opener). Each tick polls
// the modem lines (carrier loss and return while on line), reads everything queued on serComm4 and routes
// it by the machine's state: during a call (Negotiating, Online, Terminating, CarrierLost) to the PPP
// decoder; on the idle modem a chunk holding a PPP flag means the network started PPP, which the machine
// takes up; otherwise the bytes are modem text, cut into lines at CR that record the command results, the
// dial result, the status block (service, registration, signal) and the network's dial request ("SMS"). The
// CR and LF bytes in front of a line are no part of it, however the reads cut them apart (modemlines.h).
class GlobalstarReceiver {
public:
    struct Parts {
        SerialPort& serComm4;
        Timer& timer11;
        Link& link;
        LinkWindow& window;
        GlobalstarPpp& path;
        TimeHelpers& time;
        EventLog& log;
    };

    // A line buffer that reaches this many characters without a CR is emptied.
    static constexpr std::size_t kLineLimit = 1000;

    explicit GlobalstarReceiver(Parts parts);

    void Timer11_Timer();

    // The chunk as one tick's read hands it over, and one complete line (without its CR).
    void route(std::span<const std::uint8_t> chunk);
    void handleLine(const std::string& line);

    // Modem text not yet cut into lines (never beginning with a CR or an LF once a chunk is taken).
    const std::string& lineBuffer() const { return gsLineBuffer_; }

private:
    float now() { return time_.clock().secondsSinceMidnight(); }
    void modemLines();
    void statusLine(const std::string& line);
    void networkStartedPpp(std::span<const std::uint8_t> chunk, std::size_t flag);

    SerialPort& serComm4_;
    Timer& timer11_;
    Link& link_;
    LinkRecord& gs_;
    LinkWindow& window_;
    GlobalstarPpp& path_;
    TimeHelpers& time_;
    EventLog& log_;
    std::string gsLineBuffer_;  // for the whole run
};

}  // namespace tarvik
