#pragma once

// An Iridium short-burst-data modem and its gateway, as the unit sees them on its serial line, written from
// the modem's AT dialogue:
//  - "AT", "ATZ0", "AT&F", "ATE0&D0&K0" (echo off; echo is on after a reset or the factory settings),
//    "AT&W0": "OK";
//  - "AT+CIER=1,s,v,a": "OK", then (unless the indicators are lost) one "+CIEV:0,signal",
//    "+CIEV:1,service", "+CIEV:2,antenna" for each indicator switched on, and later one for each change;
//  - "AT+SBDREG?": "+SBDREG:status" (0 detached, 2 registered); "AT+SBDREG": after a short wait
//    "+SBDREG:status,error" (2,0 registered, or 3,17 denied);
//  - "AT+SBDWB=n" (1..340): "READY", then n message bytes and their 16-bit sum (high byte first) are
//    taken as binary, answered "0" (taken), "1" (not all bytes within 60 s), "2" (wrong sum); n out of
//    range: "3" at once;
//  - "AT+SBDIX": after the session time "+SBDIX: mo, momsn, mt, mtmsn, mtlen, queued": the outgoing buffer
//    goes to the gateway (mo 0, momsn counted) and the oldest message queued there moves into the incoming
//    buffer (mt 1; 0 when none; 2 when the session failed);
//  - "AT+SBDRB": binary at once, with nothing before it: length (2 bytes), the incoming buffer, its sum;
//    then "OK";
//  - "AT+SBDD0": the outgoing buffer is cleared, "0";
//  - "SBDRING" whenever a message reaches the gateway's queue for the unit.
// Every answer is framed "\r\n...\r\n" (verbose results). Commands end with a carriage return.
//
// Scripted faults: exchanges that fail, a wrong sum on the incoming message, an unsolicited line just
// before the binary, lost indicators (no "+CIEV" at all), a modem that answers nothing, registration
// denied or the modem detached.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "dispatch/bytes.h"
#include "dispatch/record.h"

namespace sbdsim {

using dispatchsim::Bytes;
using dispatchsim::Record;
using dispatchsim::RecordSink;

class SbdModem {
public:
    // `toUnit`: bytes for the unit's serial line; `toGateway`: each outgoing message that an exchange
    // delivered; `sink`: the record.
    SbdModem(std::function<void(const Bytes&)> toUnit, std::function<void(const Bytes&)> toGateway,
             RecordSink sink)
        : toUnit_(std::move(toUnit)), toGateway_(std::move(toGateway)), sink_(std::move(sink)) {}

    // Bytes the unit wrote.
    void input(const Bytes& bytes, std::int64_t nowMs);
    // Runs what is due: answers after their wait, the binary write's time-out.
    void tick(std::int64_t nowMs);

    // A message for the unit arrives at the gateway: queued, and the unit alerted ("SBDRING").
    void queueMt(const Bytes& message);
    void ring();

    // Indicator values; a change is reported while reporting is on.
    void setSignal(int v) { setIndicator(0, v); }
    void setService(int v) { setIndicator(1, v); }
    void setAntenna(int v) { setIndicator(2, v); }

    // Faults.
    int failExchanges = 0;      // the next n exchanges fail
    int failStatus = 32;        // with this outgoing status (32: no network service)
    int badChecksums = 0;       // the next n reads carry a wrong sum
    int noiseBeforeBinary = 0;  // the next n reads have "SBDRING" just before the binary
    bool indicatorsLost = false;
    bool silent = false;   // nothing is answered
    int registration = 2;  // answer to "AT+SBDREG?" (0 detached, 2 registered)
    bool denyRegistration = false;
    std::int64_t sessionMs = 300;  // how long an exchange takes

    std::size_t gatewayQueued() const { return gateway_.size(); }
    const Bytes& moBuffer() const { return mo_; }
    const Bytes& mtBuffer() const { return mt_; }

private:
    void command(const std::string& line, std::int64_t nowMs);
    void answer(std::string_view text);
    void raw(std::string_view text);
    void setIndicator(int which, int value);
    void report(int which);
    void finishBinary(std::int64_t nowMs, bool timedOut);
    void exchange(bool failed);

    std::function<void(const Bytes&)> toUnit_;
    std::function<void(const Bytes&)> toGateway_;
    RecordSink sink_;

    std::string line_;
    bool echo_ = true;
    bool savedEcho_ = true;  // the stored profile: what "ATZ0" restores, written by "AT&W0"

    // Binary write after READY.
    bool binary_ = false;
    std::size_t binaryWanted_ = 0;
    Bytes binaryIn_;
    std::int64_t binaryDeadline_ = 0;

    // An answer that comes after a wait; input waits meanwhile.
    std::function<void()> pending_;
    std::int64_t pendingAt_ = 0;
    Bytes held_;

    bool cierOn_ = false;
    bool indOn_[3] = {false, false, false};
    int ind_[3] = {4, 1, 0};  // signal, service, antenna

    Bytes mo_, mt_;
    std::deque<Bytes> gateway_;
    int momsn_ = 0, mtmsn_ = 0;
};

}  // namespace sbdsim
