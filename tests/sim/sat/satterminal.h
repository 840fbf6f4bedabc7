#pragma once

// A satellite data terminal for the end-to-end tests, without its serial line: bytes from the unit in,
// bytes to the unit out through a function. Written from the terminal's AT dialogue and the PDU-mode short
// messages (3GPP TS 23.040 / 27.005 with the terminal's two-octet user-data length), not from the unit's
// code.
//
// - AT commands end with CR and are answered "OK" (or, while rejecting, "+CME ERROR: 100"); the escape
//   byte is answered "OK"; characters are echoed until "ATE0" (and again after "ATZ").
// - "AT+CMGS=<n>" CR, then the PDU in hex up to Ctrl-Z: an SMS-SUBMIT. <n> must equal twice the octets
//   after the service-centre address less 2 (else "+CMS ERROR: 304"). Answered "+CMGS: <mr>" and "OK".
//   To selector 17 the user data are "1,0,<4+k>,1," and chunk k (0..3, at most 64 bytes) of a server frame
//   set: chunks are joined until a short one, the fourth, or a second without the next one, and the frame
//   set goes to the server's side of the link protocol (dispatchsim::ServerCore), whose answers come back
//   as messages from selector 17.
// - The internal applications: 3000 the GPS ("S,...", "P,...", "SAVE"), 3300 the status ("G,1,3300" is
//   answered with a status report "b,d,c," from 3300 unless switched off), 3600 the inputs.
// - Incoming messages reach the unit as "+CMT: ,<octets>" CR LF, an SMS-DELIVER PDU in hex, CR LF; their
//   user data are "0,0," and the payload.
// - Scripted faults: mute (answer nothing at all), reject (error answers to AT commands), garble (the next
//   deliveries carry a lower-case hex digit), and raw lines and error codes on request.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dispatch/bytes.h"
#include "dispatch/record.h"
#include "dispatch/servercore.h"

namespace satsim {

using dispatchsim::Bytes;
using dispatchsim::Record;
using dispatchsim::RecordSink;

struct StatusReport {
    int status = 1;  // terminal status b, 1..7
    int sync = 1;    // synchronisation flag d
    int signal = 2;  // signal level c, 0..3
};

class SatTerminal {
public:
    using Output = std::function<void(const std::string& bytes)>;

    SatTerminal(dispatchsim::CoreOptions core, RecordSink sink, Output out);

    // Bytes from the unit, in order.
    void fromUnit(const Bytes& data, std::int64_t nowMs);
    // The server's due frames and the wait for a frame set's next chunk.
    void tick(std::int64_t nowMs);

    // A short message from an application to the unit (selector 17 the server, 3000 GPS, 3300 status,
    // 999 errors), user data "0,0," + payload.
    void deliver(int selector, const Bytes& payload);
    // Text written to the unit as it stands.
    void sendRaw(const std::string& text);

    void setMute(bool on) { mute_ = on; }
    void setReject(bool on) { reject_ = on; }
    void setStatus(std::optional<StatusReport> s) { status_ = s; }
    void garble(int count) { garble_ = count; }
    dispatchsim::ServerCore& core() { return core_; }
    bool echo() const { return echo_; }

private:
    void takeChar(std::uint8_t c, std::int64_t now);
    void command(const std::string& line, std::int64_t now);
    void submit(const std::string& hex, std::int64_t now);
    void chunk(const Bytes& userData, std::int64_t now);
    void internal(int selector, const Bytes& text);
    void completeFrameSet(std::int64_t now);
    void answer(const std::string& text);
    void violation(const std::string& what);

    dispatchsim::ServerCore core_;
    RecordSink sink_;
    Output out_;
    bool echo_ = true;
    bool mute_ = false;
    bool reject_ = false;
    int garble_ = 0;
    std::optional<StatusReport> status_ = StatusReport{};
    std::string line_;
    bool pduMode_ = false;
    int cmgsLength_ = 0;
    std::string pdu_;
    int reference_ = 0;
    Bytes assembly_;
    int nextChunk_ = 0;
    std::int64_t lastChunkMs_ = 0;
};

// The SMS-SUBMIT fields the terminal reads (exposed for the simulator's tests).
struct Submit {
    int destination = -1;  // the destination digits as a number
    Bytes userData;
    int octetsAfterServiceCentre = 0;
};
std::optional<Submit> parseSubmit(const Bytes& pdu, std::string& error);

// The SMS-DELIVER PDU, as hex text, of a message from `selector`.
std::string deliverPdu(int selector, const Bytes& userData);

}  // namespace satsim
