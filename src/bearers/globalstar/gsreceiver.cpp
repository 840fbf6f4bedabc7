#include "bearers/globalstar/gsreceiver.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "bearers/globalstar/gsstates.h"
#include "bearers/globalstar/ppp/pppframe.h"
#include "bearers/modemlines.h"
#include "core/guard.h"
#include "core/numbers.h"

namespace tarvik {

namespace {

bool pppState(std::int32_t state) {
    return state == num(GsState::Negotiating) || state == num(GsState::Online) ||
           state == num(GsState::Terminating) || state == num(GsState::CarrierLost);
}

bool contains(const std::string& line, std::string_view what) {
    return line.find(what) != std::string::npos;
}

// The line from its n-th character (counting from 1) on; empty when it is shorter.
std::string_view from(const std::string& line, std::size_t n) {
    return n - 1 < line.size() ? std::string_view(line).substr(n - 1) : std::string_view();
}

}  // namespace

GlobalstarReceiver::GlobalstarReceiver(Parts p)
    : serComm4_(p.serComm4),
      timer11_(p.timer11),
      link_(p.link),
      gs_(p.link.gsLink),
      window_(p.window),
      path_(p.path),
      time_(p.time),
      log_(p.log) {}

void GlobalstarReceiver::Timer11_Timer() {
    if (!serComm4_.CommIsOpen()) return;
    Bytes chunk;
    try {
        bool changed = false;
        serComm4_.CommGetLine(changed);
        if (changed) guarded(log_, "Timer11", [&] { modemLines(); });
        if (serComm4_.CommInQueue() < 1) return;
        chunk = serComm4_.CommRead();
    } catch (const std::exception&) {
        // The port was removed or its driver failed: only re-opening it starts the tick again.
        timer11_.stop();
        log_.addText1(
            "<ERROR> Globalstar COM port error. Port may have been removed or driver update required");
        silently([&] { serComm4_.CommClose(); });
        return;
    }
    route(chunk);
}

void GlobalstarReceiver::modemLines() {
    const bool cd = serComm4_.CommCD();
    if (gs_.in(GsState::Online) && !cd) {
        gs_.enter(GsState::CarrierLost);
        gs_.changed = true;
        gs_.onlineSeconds = std::max(0.0f, time_.elapsedSeconds(gs_.onlineSince));
        if (link_.activeModem == bearer::GS) window_.setTX(false, 1);
    } else if (gs_.in(GsState::CarrierLost) && cd) {
        gs_.enter(GsState::Online);
        gs_.changed = true;
        gs_.onlineSince = now();
        if (link_.activeModem == bearer::GS) window_.setTX(true, 1);
    }
}

void GlobalstarReceiver::route(std::span<const std::uint8_t> chunk) {
    if (pppState(gs_.state)) {
        guarded(log_, "Timer11", [&] { path_.receive(chunk); });
        return;
    }
    if (gs_.in(GsState::Idle)) {
        const auto flag = std::find(chunk.begin(), chunk.end(), kPppFlag);
        if (flag != chunk.end()) {
            networkStartedPpp(chunk, static_cast<std::size_t>(flag - chunk.begin()));
            return;
        }
    }
    gsLineBuffer_.append(chunk.begin(), chunk.end());
    while (const std::optional<std::string> line = takeModemLine(gsLineBuffer_))
        guarded(log_, "Timer11", [&] { handleLine(*line); });
    if (gsLineBuffer_.size() >= kLineLimit) {
        log_.addText1("<RX> Globalstar modem line too long (" + std::to_string(gsLineBuffer_.size()) +
                      " characters without CR)");
        gsLineBuffer_.clear();
    }
}

// PPP on the idle modem: the network called the unit. The text before the flag is lost; the decoding
// starts at the flag.
void GlobalstarReceiver::networkStartedPpp(std::span<const std::uint8_t> chunk, std::size_t flag) {
    guarded(log_, "Timer11", [&] {
        gs_.callReason = 1;
        gs_.enter(GsState::Negotiating);
        gs_.changed = true;
        gs_.set(LinkOk::Working);
        link_.chooseActive();
        gs_.awaiting = false;
        gs_.retries = 0;
        const float t = now();
        gs_.commandTime = t;
        gs_.connectTime = t;
        path_.negotiation().pppStart();
    });
    guarded(log_, "Timer11", [&] { path_.receive(chunk.subspan(flag)); });
}

void GlobalstarReceiver::handleLine(const std::string& line) {
    if (gs_.in(GsState::Idle)) statusLine(line);
    if (gs_.in(GsState::Dialling)) {
        if (line == "CONNECT") {
            gs_.result = 2;
            gs_.commandTime = now();
        } else if (line == "NO CARRIER" || line == "NO DIALTONE" || line == "BUSY" || line == "NO ANSWER" ||
                   line == "ERROR") {
            gs_.result = 1;
            gs_.commandTime = now();
        }
    }
    if (line == "SMS") {
        gs_.dialRequest = true;
        gs_.set(LinkOk::Working);
        gs_.changed = true;
        link_.chooseActive();
    }
    if (line == "OK" || line == "0") gs_.okSeen = 1;
    if (line == "ERROR" || line == "4") gs_.errorSeen = 1;
}

// The status block's lines, read only while the machine polls (Idle). Availability changes only on the
// signal line, which ends the block.
void GlobalstarReceiver::statusLine(const std::string& line) {
    auto setBit = [&](std::int32_t bit, bool on) {
        const std::int32_t before = gs_.serviceStatus;
        gs_.serviceStatus = on ? (before | bit) : (before & ~bit);
        if (gs_.serviceStatus != before) gs_.changed = true;
    };
    if (contains(line, "SERVICE AVAILABLE: ")) {
        if (gs_.serviceStatus & 4) {
            gs_.serviceStatus &= ~4;
            gs_.changed = true;
        }
        setBit(2, from(line, 20) == "YES");
    }
    if (contains(line, "REGISTRATION: ")) setBit(1, from(line, 15) == "YES");
    if (contains(line, "RSSI: ")) {
        // A value that does not fit 32 bits fails the line ("<ERROR> Timer11 (Overflow)") and changes
        // nothing.
        const std::int32_t value = toInt32(leadingNumber(from(line, 7)));
        if (value != gs_.signal) {
            gs_.signal = value;
            gs_.changed = true;
        }
        const std::int32_t available = gs_.serviceStatus == 3 ? 1 : 0;
        if (available != gs_.available) {
            gs_.available = available;
            link_.chooseActive();
        }
    }
}

}  // namespace tarvik
