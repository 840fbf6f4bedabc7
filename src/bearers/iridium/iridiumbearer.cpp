#include "bearers/iridium/iridiumbearer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <string>

#include "bearers/iridium/sbdmessage.h"
#include "bearers/modemlines.h"
#include "core/guard.h"
#include "core/numbers.h"

namespace tarvik {

namespace {

using S = IridiumState;

constexpr float kReadyWait = 30;  // indicator re-enables in Ready
constexpr float kWriteLengthWait = 70;
constexpr float kWriteMessageWait = 60;
constexpr float kExchangeWait = 60;  // no answer to the exchange
constexpr float kFailedExchangeWait = 5;
constexpr float kReadWait = 60;
constexpr float kRereadWait = 12;  // after a checksum error
constexpr float kClearWait = 15;
constexpr float kRegisterWait = 60;
constexpr std::int32_t kNoAnswer = 255;
constexpr std::int32_t kRegistering = 254;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// A numeric field as a 32-bit value (Overflow when it does not fit); nothing when it is not a number.
std::optional<std::int32_t> intField(std::string_view field) {
    std::optional<double> v = sbdNumber(field);
    if (!v) return std::nullopt;
    return toInt32(*v);
}

}  // namespace

std::optional<double> sbdNumber(std::string_view t) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!t.empty() && blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && blank(t.back()))
        t.remove_suffix(1);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // Digits or a point first: no second sign, no "inf" or "nan".
    if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t.front())) || t.front() == '.'))
        return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (ptr != t.data() + t.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too small gives 0, too large an infinity (which no 32-bit field takes).
        const bool tiny = t.find("e-") != std::string_view::npos || t.find("E-") != std::string_view::npos;
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// ---- the sender ----------------------------------------------------------------------------------------

void IridiumBearer::send(const Bytes& frameSet, bool) {
    if (modem_) modem_->sendIridiumMess(frameSet);
}

IridiumReceiver::IridiumReceiver(IridiumParts p)
    : log_(p.log),
      time_(p.time),
      serComm5_(p.serComm5),
      timer10_(p.Timer10),
      link_(p.link),
      r_(p.link.iridiumLink),
      parser_(p.parser),
      window_(p.window),
      bearer_(p.bearer) {
    bearer_.connectModem(this);
}

IridiumReceiver::~IridiumReceiver() {
    bearer_.connectModem(nullptr);
}

float IridiumReceiver::now() {
    return time_.clock().secondsSinceMidnight();
}

void IridiumReceiver::sendIridiumMess(const Bytes& data) {
    guarded(log_, "sendIridiumMess", [&] {
        Bytes message = data;
        if (message.size() > kSbdMaxMoMessage) {
            log_.addText1("<WARNING> Iridium data too long (" + std::to_string(message.size()) + ")");
            message.resize(kSbdMaxMoMessage);
        }
        iridiumMessage_ = std::move(message);
        // The frames this message carries: those the link recorded for this frame set, as far as they lie
        // inside the bytes that go out (the acknowledgement bytes come first, then the frames in order).
        exchangeFrames_.clear();
        const SentFrameSet& sent = link_.lastSent;
        if (sent.bearer == bearer::Iridium && sent.length == data.size()) {
            std::size_t framesBytes = 0;
            for (const CarriedFrame& f : sent.frames)
                framesBytes += f.cancel ? 3 : static_cast<std::size_t>(f.fragLength) + 2;
            std::size_t end = sent.length >= framesBytes ? sent.length - framesBytes : sent.length;
            for (const CarriedFrame& f : sent.frames) {
                end += f.cancel ? 3 : static_cast<std::size_t>(f.fragLength) + 2;
                if (end <= iridiumMessage_.size()) exchangeFrames_.push_back(f);
            }
        }
        r_.enter(S::WriteLength);
        r_.changed = true;
        r_.awaiting = false;
    });
}

void IridiumReceiver::writeIridium(const Bytes& data) {
    silently([&] {
        if (!serComm5_.CommIsOpen()) return;
        serComm5_.CommWrite(data);
        window_.setTX(true, 1);
    });
}

// One command line to the modem; a failed write counts as sent (the state's time-out sends it again).
void IridiumReceiver::command(std::string_view text) {
    guarded(log_, "checkModems", [&] {
        Bytes line(text.begin(), text.end());
        line.push_back('\r');
        serComm5_.CommWrite(line);
    });
}

// ---- the machine ---------------------------------------------------------------------------------------

void IridiumReceiver::step() {
    LinkRecord& r = r_;
    const std::int32_t state = r.state;  // taken once: a state set here acts at the next tick
    if (state >= num(S::LookForModem) && state <= num(S::SaveProfile))
        initialisationStep(r);
    else if (state == num(S::Register))
        registrationStep(r);
    else if (state == num(S::Ready))
        readyStep(r);
    else if (state >= num(S::WriteLength) && state <= num(S::ClearBuffer))
        operationStep(r);
}

void IridiumReceiver::initialisationStep(LinkRecord& r) {
    struct Row {
        std::string_view command;
        float timeout;
    };
    static constexpr Row rows[] = {
        {"AT", 5}, {"ATZ0", 15}, {"AT&F", 15}, {"ATE0&D0&K0", 5}, {"AT+CIER=1,1,1,1", 5}, {"AT&W0", 15},
    };
    const std::int32_t state = r.state;
    const Row& row = rows[state];
    // "AT" is asked again without end; the other commands fall back to "AT" after three time-outs.
    const CommandWait wait{.timeout = row.timeout,
                           .retryLimit = state == num(S::LookForModem) ? 0 : 3,
                           .next = state + 1,
                           .fallback = num(S::LookForModem),
                           .counter = &LinkRecord::cmdRetries};
    const std::int32_t retriesBefore = r.cmdRetries;
    const WaitOutcome outcome = commandAndWait(
        r, time_, log_, wait,
        [&] {
            r.okSeen = 0;
            if (state == num(S::EnableIndicators)) {
                // Nothing is known of the indicators until the modem reports them again.
                r.available = 0;
                r.serviceStatus = 0;
                r.signal = 0;
            }
            command(row.command);
        },
        [&] { return r.okSeen != 0; });
    if (outcome == WaitOutcome::Answered && state == num(S::SaveProfile)) r.result = kNoAnswer;
    // "AT" unanswered is only asked again: nothing is counted.
    if (outcome == WaitOutcome::TimedOut && state == num(S::LookForModem)) r.cmdRetries = retriesBefore;
}

void IridiumReceiver::registrationStep(LinkRecord& r) {
    if (!r.awaiting) {
        r.result = kNoAnswer;
        r.changed = true;
        registerAsked_ = false;
        command("AT+SBDREG?");
        r.commandTime = now();
        r.awaiting = true;
        return;
    }
    if (r.result == 1 || r.result == 2) {
        // Attached or registered: ready for traffic.
        r.awaiting = false;
        r.retries = 0;
        r.statusCode = 0;
        r.enter(S::Ready);
        r.changed = true;
        link_.chooseActive();
        r.result = 0;
        r.commandTime = now();
        return;
    }
    if (r.result == 0 && !registerAsked_) {
        // Detached: register, and wait for that answer the same way. A modem still detached after that is
        // not asked again before the wait is over, so that one without a network is not kept busy
        // registering; three such waits start it again.
        registerAsked_ = true;
        r.result = kRegistering;
        r.changed = true;
        command("AT+SBDREG");
        r.commandTime = now();
        return;
    }
    if (time_.elapsedSeconds(r.commandTime) >= kRegisterWait) {
        r.awaiting = false;
        r.cmdRetries += 1;
        if (r.cmdRetries >= 3) {
            r.enter(S::LookForModem);
            r.changed = true;
        }
    }
}

void IridiumReceiver::readyStep(LinkRecord& r) {
    if (r.mtWaiting) {
        r.enter(S::ReadMessage);
        r.changed = true;
        r.awaiting = false;
        r.cmdRetries = 0;
    } else if (r.dialRequest) {
        r.enter(S::ClearBuffer);
        r.changed = true;
        r.awaiting = false;
        r.cmdRetries = 0;
    } else if (!r.awaiting) {
        command("AT+CIER=1,1,1,1");
        r.commandTime = now();
        r.awaiting = true;
        r.retries += 1;
        if (r.retries > 3) {
            // Three re-enables brought no indicator event: the modem is started again.
            r.enter(S::LookForModem);
            r.changed = true;
            r.available = 0;
            link_.chooseActive();
            r.awaiting = false;
        }
    } else if (time_.elapsedSeconds(r.commandTime) >= kReadyWait) {
        r.awaiting = false;
    }
}

void IridiumReceiver::operationStep(LinkRecord& r) {
    const float elapsed = time_.elapsedSeconds(r.commandTime);
    auto backToReady = [&] {
        r.enter(S::Ready);
        r.changed = true;
        r.awaiting = false;
    };
    auto startExchange = [&] {
        r.enter(S::Exchange);
        r.changed = true;
        r.result = kNoAnswer;
        r.commandTime = now();
        command("AT+SBDIX");
    };
    switch (static_cast<S>(r.state)) {
        case S::WriteLength:
            if (!r.awaiting) {
                r.result = 0;
                r.changed = true;
                command("AT+SBDWB=" + std::to_string(iridiumMessage_.size()));
                r.commandTime = now();
                r.awaiting = true;
            } else if (r.result == 1) {
                r.awaiting = false;
                r.enter(S::WriteMessage);
                r.changed = true;
            } else if (elapsed >= kWriteLengthWait) {
                r.awaiting = false;
                r.cmdRetries += 1;
                if (r.cmdRetries >= 3) {
                    r.enter(S::Ready);
                    r.changed = true;
                    exchangeFrames_.clear();
                }
            }
            break;
        case S::WriteMessage:
            if (!r.awaiting) {
                r.result = kNoAnswer;
                r.changed = true;
                Bytes out = iridiumMessage_;
                const auto sum = sbdChecksum(iridiumMessage_);
                out.insert(out.end(), sum.begin(), sum.end());
                writeIridium(out);
                r.commandTime = now();
                r.awaiting = true;
            } else if (r.result == 0) {
                startExchange();
            } else if (elapsed >= kWriteMessageWait) {
                // Not written again here: the link sends the frames again by its own time-outs.
                backToReady();
                exchangeFrames_.clear();
            }
            break;
        case S::Exchange:
            if (r.result >= 0 && r.result < 5) {
                backToReady();
                acknowledgeExchange();
            } else if (r.result == kNoAnswer) {
                if (elapsed >= kExchangeWait) {
                    backToReady();
                    exchangeFrames_.clear();
                }
            } else if (elapsed >= kFailedExchangeWait) {
                // The exchange failed: nothing is acknowledged.
                backToReady();
                exchangeFrames_.clear();
            }
            break;
        case S::ReadMessage:
            if (!r.awaiting) {
                r.result = 0;
                r.changed = true;
                r.commandTime = now();
                r.awaiting = true;
                iridiumRxBuffer_.clear();
                command("AT+SBDRB");
            } else if (elapsed >= kReadWait) {
                r.awaiting = false;
                r.cmdRetries += 1;
                if (r.cmdRetries > 3) {
                    r.mtWaiting = false;  // given up
                    backToReady();
                }
            }
            break;
        case S::MessageTaken:
            if (r.mtWaiting) {
                // The checksum was wrong: read it again a little later.
                if (elapsed >= kRereadWait) {
                    r.enter(S::ReadMessage);
                    r.changed = true;
                    r.awaiting = false;
                }
            } else {
                backToReady();
            }
            break;
        case S::ClearBuffer:
            if (!r.awaiting) {
                r.okSeen = 0;
                r.commandTime = now();
                r.awaiting = true;
                command("AT+SBDD0");
            } else if (r.okSeen != 0) {
                // A mailbox check: the outgoing buffer is empty, so the exchange carries no frame.
                exchangeFrames_.clear();
                startExchange();
            } else if (elapsed >= kClearWait) {
                r.awaiting = false;
                r.cmdRetries += 1;
                if (r.cmdRetries >= 3) {
                    r.enter(S::Ready);
                    r.changed = true;
                }
            }
            break;
        default:
            break;
    }
}

// The exchange succeeded: the server has the frames its message carried, where their slots still hold
// them.
void IridiumReceiver::acknowledgeExchange() {
    const std::vector<CarriedFrame> frames = std::move(exchangeFrames_);
    exchangeFrames_.clear();
    for (const CarriedFrame& f : frames)
        silently([&] {
            if (link_.stillCarries(f)) link_.slotAcked(f.slot);
        });
}

// ---- the receive tick ----------------------------------------------------------------------------------

void IridiumReceiver::Timer10_Timer() {
    Bytes data;
    try {
        if (!serComm5_.CommIsOpen()) return;
        if (serComm5_.CommInQueue() < 1) return;
        data = serComm5_.CommRead();
    } catch (...) {
        portFailed();
        return;
    }
    receive(data);
}

// The modem has gone (unplugged, driver gone): the tick stops, the port is closed and the bearer is no
// longer offered, so the traffic moves on at once. The opener starts it all again.
void IridiumReceiver::portFailed() {
    silently([&] { timer10_.stop(); });
    silently([&] {
        log_.addText1("<ERROR> Iridium COM port error. Port may have been removed or driver update required");
    });
    silently([&] { serComm5_.CommClose(); });
    guarded(log_, "Timer10", [&] {
        r_.available = 0;
        r_.changed = true;
        link_.chooseActive();
    });
}

void IridiumReceiver::receive(const Bytes& data) {
    iridiumRxBuffer_.insert(iridiumRxBuffer_.end(), data.begin(), data.end());

    // The binary answer of "AT+SBDRB": taken whole once all its bytes are in.
    if (r_.in(S::ReadMessage) && r_.awaiting) {
        bool taken = false;
        guarded(log_, "Timer10", [&] { taken = takeMtMessage(); });
        if (!taken) return;  // the rest of the message is awaited
    }

    // Answer lines, each ended by a carriage return; the line ends in front of a line are no part of it.
    while (const std::optional<std::string> line = takeModemLine(iridiumRxBuffer_))
        guarded(log_, "Timer10", [&] { answerLine(*line); });
    if (iridiumRxBuffer_.size() > kLineLimit) {
        guarded(log_, "Timer10", [&] {
            log_.addText1("<WARNING> Iridium line too long (" + std::to_string(iridiumRxBuffer_.size()) +
                          " bytes without a carriage return)");
        });
        iridiumRxBuffer_.clear();
    }
}

// Returns true when the whole message was in the buffer and has been taken.
bool IridiumReceiver::takeMtMessage() {
    Bytes& b = iridiumRxBuffer_;
    if (b.size() < 2) return false;
    const std::size_t L = static_cast<std::size_t>(b[0]) * 256 + b[1];
    if (b.size() < L + 4) return false;
    r_.enter(S::MessageTaken);
    r_.changed = true;
    r_.commandTime = now();
    const Bytes message(b.begin() + 2, b.begin() + 2 + static_cast<std::ptrdiff_t>(L));
    const auto sum = sbdChecksum(message);
    const bool good = sum[0] == b[L + 2] && sum[1] == b[L + 3];
    b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(L + 4));
    if (!good) {
        log_.addText1("<WARNING> Iridium Checksum Error");  // read again from MessageTaken
        return true;
    }
    r_.mtWaiting = false;
    // An empty message: the modem's buffer held nothing, so nothing waits any more.
    if (L > 0) guarded(log_, "Timer10", [&] { parser_.parse("Iridium", message, false); });
    return true;
}

void IridiumReceiver::answerLine(const std::string& line) {
    LinkRecord& r = r_;
    const std::string_view text = line;

    // 1. The answers the current state waits for.
    if (r.in(S::Register) && startsWithNoCase(text, "+SBDREG:")) {
        const std::string_view rest = text.substr(8);
        const std::size_t comma = rest.find(',');
        const std::string_view first = rest.substr(0, comma);
        const std::string_view second =
            comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (std::optional<std::int32_t> v = intField(first)) {
            r.result = *v;
            r.changed = true;
            if (std::optional<std::int32_t> e = intField(second)) r.statusCode = *e;
        }
    } else if (r.in(S::WriteLength) && startsWithNoCase(text, "READY")) {
        r.result = 1;
        r.commandTime = now();
    } else if (r.in(S::WriteMessage)) {
        if (std::optional<std::int32_t> v = intField(text)) {
            r.result = *v;
            r.changed = true;
            r.commandTime = now();
        }
    } else if (r.in(S::Exchange) && startsWithNoCase(text, "+SBDIX:")) {
        std::string_view rest = text.substr(7);
        for (int field = 0;; ++field) {
            const std::size_t comma = rest.find(',');
            const std::string_view f = rest.substr(0, comma);
            if (std::optional<std::int32_t> v = intField(f)) {
                if (field == 0) r.result = *v;  // the outgoing message's status
                if (field == 2) {
                    // The incoming status: 1 a message was received. A 0 says only that this exchange
                    // brought none; one that an earlier exchange reported still waits to be read.
                    r.statusCode = *v;
                    if (*v == 1) r.mtWaiting = true;
                }
                if (field == 5 && r.statusCode < 2) r.dialRequest = *v != 0;  // queued at the gateway
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        r.changed = true;
        r.commandTime = now();
    }

    // 2. A ring alert: a message waits at the gateway.
    if (startsWithNoCase(text, "SBDRING")) r.dialRequest = true;

    // 3. An indicator event.
    if (startsWithNoCase(text, "+CIEV:")) indicatorEvent(text.substr(6));

    // 4. and 5. The plain answers.
    if (text == "0" || text == "OK") {
        r.okSeen += 1;
        r.commandTime = now();
    } else if (text == "4" || startsWithNoCase(text, "ERROR") || startsWithNoCase(text, "+CME ERR")) {
        r.errorSeen += 1;
        r.commandTime = now();
    }
}

void IridiumReceiver::indicatorEvent(std::string_view text) {
    LinkRecord& r = r_;
    r.retries = 0;
    const std::size_t comma = text.find(',');
    const std::string_view indicator = text.substr(0, comma);
    const std::string_view value =
        comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::optional<std::int32_t> i = intField(indicator);
    const std::optional<std::int32_t> v = intField(value);
    if (!i || !v) {
        log_.addText1("<WARNING> Iridium - unknown status (" + std::string(indicator) + "," +
                      std::string(value) + ")");
        return;
    }
    if (*i == 0) {
        const std::int32_t signal = std::clamp(*v, 0, 5);
        if (signal != r.signal) r.changed = true;
        r.signal = signal;
    } else if (*i == 1) {
        if (*v != r.serviceStatus) r.changed = true;
        r.serviceStatus = *v;
    } else if (*i == 2) {
        r.antennaFault = *v == 1 ? 1 : 0;
    }
    if (r.serviceStatus >= 1 && r.available != 1) {
        r.available = 1;
        link_.chooseActive();
    } else if (r.serviceStatus < 1 && r.available != 0) {
        r.available = 0;
        link_.chooseActive();
    }
}

}  // namespace tarvik
