#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "bearers/framesetsink.h"
#include "bearers/modemsupervision.h"
#include "bearers/satellite/satpdu.h"
#include "bearers/satellite/satstates.h"
#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/timehelpers.h"
#include "core/timer.h"
#include "link/bearer.h"
#include "link/linkports.h"
#include "link/linkrecord.h"

namespace tarvik {

// The satellite data terminal (bearer::Sat, serComm1) as the link protocol sees it: third in preference;
// 15 s retransmission time-out and 3 s between sends; after three unanswered frame sets it is marked
// failed and initialised again; probed after 30 s doubling up to 30720 s, every fourth probe initialising
// the terminal again instead.
inline constexpr BearerProfile kSatProfile{
    .number = bearer::Sat,
    .preference = 3,
    .logName = "Sat",
    .choice = ChoiceRule::Ready,
    .retxBase = 15,
    .minGap = 3,
    .failure = {.markFailed = true,
                .probeDelay = 60,
                .restart = true,
                .restartState = num(SatState::CheckTerminal)},
    .probe = {.kind = ProbeSchedule::Kind::Frame,
              .order = 3,
              .restartEvery = 4,
              .first = 30,
              .doublings = 10,
              .cap = 30720},
};

// The terminal's internal applications (short-message selectors).
namespace satapp {
inline constexpr std::int32_t Server = 17;  // link-protocol data to the server; from the server: 256 or less
inline constexpr std::int32_t Gps = 3000;
inline constexpr std::int32_t Status = 3300;
inline constexpr std::int32_t Inputs = 3600;
inline constexpr std::int32_t Errors = 999;
}  // namespace satapp

// The terminal's sender. sendSat cuts a frame set (1 to 256 bytes) into short messages of at most 64 bytes
// to the server's selector, written one after another without waiting for the terminal's prompt or answer
// (its "OK" only reaches the receiver). sendSatInternal sends one command to an internal application.
// A closed port or a bad length is logged as a warning and nothing is written; a failed write is logged
// ("<ERROR> sendSat (...)") and the next chunk still goes, the scheduler's time-outs dealing with the rest.
class SatBearer : public Bearer {
public:
    SatBearer(SerialPort& serComm1, EventLog& log, LinkWindow& window)
        : Bearer(kSatProfile), serComm1_(serComm1), log_(log), window_(window) {}
    bool portOpen() override { return serComm1_.CommIsOpen(); }
    void send(const Bytes& frameSet, bool) override { sendSat(frameSet); }

    void sendSat(const Bytes& data);
    void sendSatInternal(const Bytes& text, std::int32_t application);

private:
    SerialPort& serComm1_;
    EventLog& log_;
    LinkWindow& window_;
};

// The terminal's initialisation and status-poll machine: its section of checkModems, one step per call
// (the command-and-wait pattern, SatState's names for the steps). An escape byte looks for the terminal
// (2 s, or its OK), then "ATZ" (60 s, else back to the escape byte), the set-up commands and the internal
// applications' set-up (2 s and 5 s, three tries each, else the whole initialisation again), "AT&W0" and
// 10 s for the terminal to save it; then, in Ready, a status poll every 5 s. The first valid status
// report makes the bearer available; the fourth poll without one restarts the terminal.
class SatMachine : public ModemMachine {
public:
    SatMachine(TimeHelpers& time, EventLog& log, SerialPort& serComm1, LinkRecord& satLink, SatBearer& sender,
               std::function<void()> chooseActive)
        : time_(time),
          log_(log),
          serComm1_(serComm1),
          satLink_(satLink),
          sender_(sender),
          chooseActive_(std::move(chooseActive)) {}

    bool portOpen() override { return serComm1_.CommIsOpen(); }
    void step() override;

private:
    void atCommand(std::string_view command);
    void internalCommand(std::string_view command, std::int32_t application);
    float now();

    TimeHelpers& time_;
    EventLog& log_;
    SerialPort& serComm1_;
    LinkRecord& satLink_;
    SatBearer& sender_;
    std::function<void()> chooseActive_;
};

// The terminal's 200 ms receive tick (Timer1, the main window's timer, started and stopped by the opener).
// Each tick reads whatever serComm1 has queued and takes it one character at a time:
//  - "OK" anywhere marks the current command answered (satLink.okSeen);
//  - "+CME ERROR: " / "+CMS ERROR: " and a code up to CR log "<RX> Sat PDT Msg <code>: <text>";
//  - "+CMT: " / "+CBM: " start a short-message indication, decoded by PduDecoder and handed by selector to
//    the link parser (256 or less), the GPS parser (3000, only while no GPS input of our own is on), the
//    status report (3300) or the error report (999).
// Error and message lines count only once the machine is Ready; during initialisation only "OK" matters.
// The keywords restart the decoding wherever it stands, so a garbled indication cannot hold the receiver.
// A port that fails while checked or read stops the tick, logs one error line and closes the port; the
// machine is left as it is (its section is skipped while the port is closed).
//
// The receiver also owns the terminal's machine (`machine`), which the modem supervision tick runs.
class SatReceiver {
public:
    struct Parts {
        Settings& settings;
        TimeHelpers& time;
        EventLog& log;
        SerialPort& serComm1;
        Timer& Timer1;
        LinkRecord& satLink;
        SatBearer& sender;
        FrameSetSink& parser;
        std::function<void(std::string_view)> parseGPS;
        std::function<void()> chooseActive;
    };

    explicit SatReceiver(Parts p)
        : p_(std::move(p)), machine(p_.time, p_.log, p_.serComm1, p_.satLink, p_.sender, p_.chooseActive) {}

    SatReceiver(const SatReceiver&) = delete;
    SatReceiver& operator=(const SatReceiver&) = delete;

    void Timer1_Timer() { pdtReceive(); }
    void pdtReceive();

    // The status application's report "b,d,c,": terminal status 1..7, synchronised 0/1, signal 0..3. A
    // valid report sets the status fields, decides `available` (b 1, d 1, c above 0), chooses the active
    // bearer and restarts the poll count; anything else changes nothing.
    void processStatus(std::string_view report);
    // The error application's report: logged as "<RX> Sat Error=<number>".
    void satError(std::string_view report);

    // The receiver's state, kept for the whole run (re-opening the port does not reset it). `step`: 0
    // nothing awaited, 2 the digits of an error code, 3 to 9 a short-message indication (pdu.step).
    struct RxState {
        std::string tail;  // the last 13 characters
        std::int16_t step = 0;
        std::int16_t errorCode = 0;
        PduDecoder pdu;
    };
    const RxState& rxState() const { return rx_; }

private:
    Parts p_;  // first: the machine is built over it

public:
    SatMachine machine;

private:
    void portFailed();
    void take(std::uint8_t c);
    void errorCodeStep(std::uint8_t c);
    void dispatch(const PduDecoder::Message& m);

    RxState rx_;
};

}  // namespace tarvik
