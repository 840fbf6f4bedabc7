#include "bearers/satellite/satbearer.h"

#include <algorithm>
#include <string>

#include "core/guard.h"
#include "core/numbers.h"

namespace tarvik {
namespace {

// The terminal's error codes and their texts; other codes are logged without a text.
std::string_view errorText(std::int32_t code) {
    struct Row {
        std::int32_t code;
        std::string_view text;
    };
    static constexpr Row kRows[] = {
        {0, "PDT-100 failure"},
        {1, "No connection to the PDT-100"},
        {3, "Operation is not allowed"},
        {4, "Operation is not supported"},
        {20, "Memory full"},
        {21, "Invalid index, memory location does not exist"},
        {22, "Not found"},
        {23, "Memory failure"},
        {24, "Text string too long"},
        {25, "Invalid characters in text string"},
        {26, "Application selector is too long"},
        {27, "Invalid characters in application selector"},
        {30, "No satellite service"},
        {100, "Unknown"},
        {304, "Length of the PDU line not valid"},
        {305, "Invalid PDU line"},
        {600, "Invalid frequency"},
        {601, "Invalid ASK"},
        {610, "Invalid RTS Message parameters"},
        {620, "Invalid RTS Command parameters"},
        {630, "Invalid RTS Response parameters"},
        {640, "Badly-formed command to internal application"},
        {641, "Error communicating with GPS receiver"},
        {642, "Network time not available"},
        {643, "Badly-formed command to internal application"},
        {700, "System busy - commissioning not possible"},
        {701, "Invalid character in parameter"},
        {702, "No data available"},
        {703, "Invalid message status"},
        {704, "Invalid application selector"},
        {705, "Invalid PDU length"},
        {706, "Unsupported command"},
        {707, "Invalid command parameters"},
        {708, "Timeout"},
        {709, "Invalid password"},
        {710, "Unsupported GPS report"},
        {711, "Invalid report period"},
        {712, "Startup complete"},
    };
    for (const Row& r : kRows)
        if (r.code == code) return r.text;
    return {};
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// One set-up state of the machine: its command, progress line and wait.
struct SetupRow {
    SatState state;
    std::string_view command;
    std::int32_t application;  // 0: an AT command
    std::string_view progress;
    float timeout;
};

constexpr SetupRow kSetup[] = {
    {SatState::SetSelector, "AT&Z17=17", 0, "Setting Application Selector...", 2},
    {SatState::SetCommsMode, "AT+CMGF=0", 0, "Setting Communications Mode...", 2},
    {SatState::SetExtendedMode, "AT&F4", 0, "Setting Extended Mode...", 2},
    {SatState::SetMessageMode, "AT+CNMI=1,2,2", 0, "Setting Message Mode...", 2},
    {SatState::EchoOff, "ATE0", 0, "Setting Echo Off...", 2},
    {SatState::SetGpsType, "S,RMC/GGA", satapp::Gps, "Setting GPS Type...", 5},
    {SatState::StartGpsReports, "P,1,3000", satapp::Gps, "Starting GPS Reports...", 5},
    {SatState::SaveGpsSettings, "SAVE", satapp::Gps, "Saving GPS Settings...", 5},
    {SatState::ConfigureInputs, "P,-1,3600", satapp::Inputs, "Configuring Inputs...", 5},
    {SatState::SaveInputSettings, "SAVE", satapp::Inputs, "Saving Input Settings...", 5},
};

constexpr float kCheckWait = 2;   // the escape byte: the terminal's OK or this long
constexpr float kResetWait = 60;  // "ATZ"
constexpr float kSaveWait = 10;   // "AT&W0": no answer needed
constexpr float kPollPeriod = 5;  // status polls in Ready
constexpr std::int32_t kSetupTries = 3;
constexpr std::int32_t kUnansweredPolls = 3;

}  // namespace

// ---- sender -----------------------------------------------------------------------------------------------

void SatBearer::sendSat(const Bytes& data) {
    if (!serComm1_.CommIsOpen()) {
        log_.addText1("<WARNING> Sat port not open. Cannot send data.");
        return;
    }
    guarded(log_, "sendSat", [&] { window_.setTX(true, 1); });
    if (data.empty() || data.size() > kSatMaxFrameSet) {
        log_.addText1("<WARNING> Cannot send packet to PDT with length=" + std::to_string(data.size()));
        return;
    }
    for (std::size_t k = 0; k < 4 && data.size() > kSatChunk * k; ++k) {
        const std::size_t n = std::min(kSatChunk, data.size() - kSatChunk * k);
        const Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(kSatChunk * k),
                          data.begin() + static_cast<std::ptrdiff_t>(kSatChunk * k + n));
        guarded(log_, "sendSat", [&] { serComm1_.CommWrite(satChunkMessage(chunk, static_cast<int>(k))); });
    }
}

void SatBearer::sendSatInternal(const Bytes& text, std::int32_t application) {
    if (!serComm1_.CommIsOpen()) {
        log_.addText1("<WARNING> Sat port not open. Cannot send data to internal application.");
        return;
    }
    if (text.empty() || text.size() > kSatMaxCommand) {
        log_.addText1("<WARNING> Cannot send packet to PDT internal application with length=" +
                      std::to_string(text.size()));
        return;
    }
    if (application < 3000 || application > 3999) {
        log_.addText1("<WARNING> Can't send to PDT internal app=" + std::to_string(application));
        return;
    }
    guarded(log_, "sendSatInternal", [&] { serComm1_.CommWrite(satInternalMessage(text, application)); });
}

// ---- machine ----------------------------------------------------------------------------------------------

float SatMachine::now() {
    return time_.clock().secondsSinceMidnight();
}

void SatMachine::atCommand(std::string_view command) {
    Bytes b = toBytes(command);
    b.push_back('\r');
    guarded(log_, "checkModems", [&] { serComm1_.CommWrite(b); });
}

void SatMachine::internalCommand(std::string_view command, std::int32_t application) {
    guarded(log_, "checkModems", [&] { sender_.sendSatInternal(toBytes(command), application); });
}

void SatMachine::step() {
    LinkRecord& r = satLink_;
    const std::int32_t state = r.state;  // taken once: a state set below is acted on at the next call

    if (state == num(SatState::CheckTerminal)) {
        if (!r.awaiting) {
            r.okSeen = 0;
            guarded(log_, "checkModems", [&] { serComm1_.CommWrite(Bytes{27}); });
            log_.addText1("Checking for PDT-100...");
            r.commandTime = now();
            r.awaiting = true;
        } else if (r.okSeen != 0 || time_.elapsedSeconds(r.commandTime) >= kCheckWait) {
            r.enter(SatState::Reset);
            r.changed = true;
            r.awaiting = false;
        }
        return;
    }

    if (state == num(SatState::Reset)) {
        // Not the shared step: a time-out here goes straight back to the escape byte without counting.
        if (!r.awaiting) {
            r.okSeen = 0;
            atCommand("ATZ");
            log_.addText1("PDT-100 Reset...");
            r.commandTime = now();
            r.awaiting = true;
        } else if (r.okSeen != 0) {
            r.enter(SatState::SetSelector);
            r.awaiting = false;
            r.retries = 0;
            r.changed = true;
        } else if (time_.elapsedSeconds(r.commandTime) >= kResetWait) {
            r.awaiting = false;
            r.enter(SatState::CheckTerminal);
            r.changed = true;
        }
        return;
    }

    for (const SetupRow& row : kSetup) {
        if (state != num(row.state)) continue;
        const CommandWait wait{.timeout = row.timeout,
                               .retryLimit = kSetupTries,
                               .next = state + 1,
                               .fallback = num(SatState::CheckTerminal)};
        commandAndWait(
            r, time_, log_, wait,
            [&] {
                r.okSeen = 0;
                if (row.application == 0)
                    atCommand(row.command);
                else
                    internalCommand(row.command, row.application);
                log_.addText1(std::string(row.progress));
            },
            [&] { return r.okSeen != 0; });
        return;
    }

    if (state == num(SatState::SaveSetup)) {
        if (!r.awaiting) {
            r.okSeen = 0;
            atCommand("AT&W0");
            log_.addText1("Saving PDT-100 Configuration...");
            r.commandTime = now();
            r.awaiting = true;
        } else if (time_.elapsedSeconds(r.commandTime) >= kSaveWait) {
            // Whatever the terminal answered: usable only once a status report says so.
            r.enter(SatState::Ready);
            r.statusCode = 0;
            r.available = 0;
            r.serviceStatus = 0;
            r.retries = 0;
            r.awaiting = false;
            r.commandTime = now();
            r.changed = true;
            log_.addText1("PDT OK");
        }
        return;
    }

    if (state == num(SatState::Ready)) {
        if (!r.awaiting) {
            internalCommand("G,1,3300", satapp::Status);
            r.commandTime = now();
            r.awaiting = true;
            r.retries += 1;
            if (r.retries > kUnansweredPolls) {
                // A fourth poll while the three before it brought no valid report: start again.
                r.enter(SatState::CheckTerminal);
                r.changed = true;
                r.available = 0;
                r.awaiting = false;
                if (chooseActive_) chooseActive_();
            }
        } else if (time_.elapsedSeconds(r.commandTime) >= kPollPeriod) {
            r.awaiting = false;  // the status report does not end the wait: a poll every 5 s
        }
    }
    // Any other state has no step.
}

// ---- receiver ---------------------------------------------------------------------------------------------

void SatReceiver::pdtReceive() {
    Bytes data;
    try {
        if (!p_.serComm1.CommIsOpen()) return;
        if (p_.serComm1.CommInQueue() < 1) return;
        data = p_.serComm1.CommRead();
    } catch (...) {
        portFailed();
        return;
    }
    for (std::uint8_t c : data)
        guarded(p_.log, "Timer 1", [&] { take(c); });
}

void SatReceiver::portFailed() {
    silently([&] { p_.Timer1.stop(); });
    silently([&] {
        p_.log.addText1("<ERROR> PDT COM port error. Port may have been removed or driver update required");
    });
    silently([&] { p_.serComm1.CommClose(); });
}

void SatReceiver::take(std::uint8_t c) {
    rx_.tail.push_back(static_cast<char>(c));
    if (rx_.tail.size() > 13) rx_.tail.erase(0, rx_.tail.size() - 13);
    const std::string_view tail = rx_.tail;

    // Every marker ends in a blank but "OK": the tail is compared only after the byte that can end one
    // (most bytes of a message are neither).
    if (c == ' ' && (endsWith(tail, "+CME ERROR: ") || endsWith(tail, "+CMS ERROR: "))) {
        rx_.step = 2;
        rx_.pdu.step = PduDecoder::Idle;
        rx_.errorCode = 0;
        return;
    }
    if (c == ' ' && (endsWith(tail, "+CBM: ") || endsWith(tail, "+CMT: "))) {
        rx_.pdu.begin();
        rx_.step = rx_.pdu.step;
        return;
    }
    if (c == 'K' && endsWith(tail, "OK")) {
        p_.satLink.okSeen = -1;
        rx_.step = 0;
        rx_.pdu.step = PduDecoder::Idle;
        return;
    }
    // Error and message lines count only once the terminal is set up.
    if (!p_.satLink.in(SatState::Ready)) return;
    if (rx_.step == 2) {
        errorCodeStep(c);
    } else if (rx_.pdu.active()) {
        std::optional<PduDecoder::Message> m = rx_.pdu.feed(c);
        rx_.step = rx_.pdu.step;
        if (m) dispatch(*m);
    }
}

void SatReceiver::errorCodeStep(std::uint8_t c) {
    if (c == '\r') {
        rx_.step = 0;
        p_.log.addText1("<RX> Sat PDT Msg " + std::to_string(rx_.errorCode) + ": " +
                        std::string(errorText(rx_.errorCode)));
        return;
    }
    if (c == ' ') return;
    const int v = c - '0';
    if (v < 0 || v > 9) {
        rx_.step = 0;  // not a code: dropped without a word
        return;
    }
    const std::int32_t code = std::int32_t(rx_.errorCode) * 10 + v;
    if (code > 32767) {
        rx_.step = 0;  // the rest of this code is dropped
        throw Overflow();
    }
    rx_.errorCode = static_cast<std::int16_t>(code);
}

void SatReceiver::dispatch(const PduDecoder::Message& m) {
    // The user data: two fields of the terminal's, each ended by a comma, then the payload.
    const std::string_view data(reinterpret_cast<const char*>(m.userData.data()), m.userData.size());
    const std::size_t first = data.find(',');
    const std::size_t second = first == std::string_view::npos ? first : data.find(',', first + 1);
    if (second == std::string_view::npos) {
        p_.log.addText1("<RX> Invalid Sat Message");
        return;
    }
    const std::string_view payload = data.substr(second + 1);
    if (m.application <= 256) {
        p_.parser.parse("Sat", Bytes(payload.begin(), payload.end()), false);
    } else if (m.application == satapp::Gps) {
        if (!p_.settings.gpsActive && !p_.settings.gpsUDPActive && p_.parseGPS) p_.parseGPS(payload);
    } else if (m.application == satapp::Status) {
        processStatus(payload);
    } else if (m.application == satapp::Errors) {
        satError(payload);
    }
    // The inputs application (3600) and any other selector: ignored.
}

void SatReceiver::processStatus(std::string_view report) {
    guarded(p_.log, "processStatus", [&] {
        std::int16_t values[3];
        std::string_view rest = report;
        for (std::int16_t& v : values) {
            const std::size_t comma = rest.find(',');
            if (comma == std::string_view::npos) return;  // cut short: nothing changes
            v = toInt16(leadingNumber(rest.substr(0, comma)));
            rest.remove_prefix(comma + 1);
        }
        const std::int16_t b = values[0], d = values[1], c = values[2];
        if (b < 1 || b > 7 || d < 0 || d > 1 || c < 0 || c > 3) return;
        LinkRecord& r = p_.satLink;
        if (d != r.serviceStatus || c != r.signal || b != r.statusCode) r.changed = true;
        r.serviceStatus = d;
        r.signal = c;
        r.statusCode = b;
        r.available = (b == 1 && d == 1 && c > 0) ? 1 : 0;
        if (p_.chooseActive) p_.chooseActive();
        r.retries = 0;
    });
}

void SatReceiver::satError(std::string_view report) {
    silently([&] { p_.log.addText1("<RX> Sat Error=" + std::to_string(toInt32(leadingNumber(report)))); });
}

}  // namespace tarvik
