#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bearers/framesetsink.h"
#include "bearers/iridium/iridiumstates.h"
#include "bearers/modemsupervision.h"
#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/timehelpers.h"
#include "core/timer.h"
#include "link/bearer.h"
#include "link/frames.h"
#include "link/link.h"
#include "link/linkports.h"

namespace tarvik {

// The Iridium short-burst-data modem (bearer::Iridium, serComm5) as the link protocol sees it: fourth in
// preference, chosen once registered (ready state or beyond) even when failed; takes a frame set only
// between exchanges (state 23); no retransmission time-out and no gap, since a successful exchange
// acknowledges the frames it carried; after three unanswered frame sets the modem is initialised again;
// never probed.
inline constexpr BearerProfile kIridiumProfile{
    .number = bearer::Iridium,
    .preference = 4,
    .logName = "Iridium",
    .choice = ChoiceRule::Registered,
    .takesFrameSetsIn = num(IridiumState::Ready),
    .retxBase = 0,
    .minGap = 0,
    .failure = {.restart = true, .restartState = num(IridiumState::LookForModem)},
    .probe = {.kind = ProbeSchedule::Kind::Never},
};

class IridiumReceiver;

// The modem's sender as the link hands it frame sets: each goes to the modem (sendIridiumMess), which
// writes it into its outgoing buffer and starts an exchange. Nothing happens before the modem is
// connected (the application connects it at construction).
class IridiumBearer : public Bearer {
public:
    explicit IridiumBearer(SerialPort& serComm5) : Bearer(kIridiumProfile), serComm5_(serComm5) {}
    bool portOpen() override { return serComm5_.CommIsOpen(); }
    void send(const Bytes& frameSet, bool) override;

    void connectModem(IridiumReceiver* modem) { modem_ = modem; }

private:
    SerialPort& serComm5_;
    IridiumReceiver* modem_ = nullptr;
};

// What the Iridium modem works with, all owned by the application for the whole run.
struct IridiumParts {
    EventLog& log;
    TimeHelpers& time;
    SerialPort& serComm5;
    Timer& Timer10;        // the 200 ms receive tick, started by the opener
    Link& link;            // iridiumLink, the send slots and what the last frame set carried, chooseActive
    FrameSetSink& parser;  // the inbound parser's entry
    LinkWindow& window;    // the transmit lamp
    IridiumBearer& bearer;
};

// The Iridium short-burst-data modem: its receive tick (Timer10), its machine (the Iridium section of
// checkModems, one step per main tick while serComm5 is open) and its sender (sendIridiumMess). The
// machine keeps its state in iridiumLink; the receive tick records the modem's answers there for the
// machine's next step.
//
// The machine: initialisation ("AT", "ATZ0", "AT&F", "ATE0&D0&K0", "AT+CIER=1,1,1,1", "AT&W0") and
// registration ("AT+SBDREG?", registering with "AT+SBDREG" when detached, at most once per 60 s wait; the
// third wait without registration starts the modem again) lead to Ready (23), which
// re-enables the indicator events every 30 s (a modem whose fourth re-enable goes out after three that
// brought no "+CIEV" is restarted), reads a waiting mobile-terminated message ("AT+SBDRB") and checks the
// mailbox ("AT+SBDD0", then "AT+SBDIX") after a ring alert. A frame set from the link goes out as
// "AT+SBDWB=n", the message with its checksum after "READY", and "AT+SBDIX"; every outcome returns to
// Ready.
//
// A successful exchange stands for the server's acknowledgement, but only of the frames that its
// outgoing message carried and only while their send slots still hold them (the link records which frames
// each frame set carried before it calls the sender). A mailbox check carries nothing and acknowledges
// nothing, so frames in flight on another bearer, or left over from an exchange that failed, are never
// taken for delivered.
//
// A mobile-terminated message, once an exchange has reported one, counts as waiting until it is read
// with a good checksum or a read finds the modem's buffer empty; an exchange that reports none meanwhile
// (one the link started from Ready before the machine began the read) does not drop it.
//
// Answer lines end at a carriage return; the CR and LF bytes in front of a line are no part of it, however
// the reads cut them apart (modemlines.h).
//
// Bounds: outside the binary read, bytes without a carriage return are kept up to kLineLimit (then
// dropped with a warning); the binary read takes exactly the length its first two bytes give. Numbers in
// the answers that do not fit 32 bits fail the line ("<ERROR> Timer10 (Overflow)") and the next line is
// read.
class IridiumReceiver : public ModemMachine {
public:
    static constexpr std::size_t kLineLimit = 1024;

    explicit IridiumReceiver(IridiumParts parts);
    ~IridiumReceiver() override;
    IridiumReceiver(const IridiumReceiver&) = delete;
    IridiumReceiver& operator=(const IridiumReceiver&) = delete;

    // The receive tick (log name "Timer10").
    void Timer10_Timer();

    // ModemMachine: the Iridium section of checkModems.
    bool portOpen() override { return serComm5_.CommIsOpen(); }
    void step() override;

    // The sender: the frame set becomes the outgoing message (at most 340 bytes; longer ones are cut with
    // "<WARNING> Iridium data too long (n)") and the machine leaves Ready to write it. Called by the link
    // only in Ready, right after it recorded what the frame set carries.
    void sendIridiumMess(const Bytes& data);

    // The outgoing message being sent and the bytes received and not yet taken; they live for the whole
    // run, across re-openings of the port.
    const Bytes& iridiumMessage() const { return iridiumMessage_; }
    const Bytes& iridiumRxBuffer() const { return iridiumRxBuffer_; }
    // The frames the exchange under way carries (none for a mailbox check).
    const std::vector<CarriedFrame>& exchangeFrames() const { return exchangeFrames_; }

private:
    void command(std::string_view text);
    void writeIridium(const Bytes& data);
    void portFailed();
    void receive(const Bytes& data);
    bool takeMtMessage();
    void answerLine(const std::string& line);
    void indicatorEvent(std::string_view text);
    void acknowledgeExchange();
    void initialisationStep(LinkRecord& r);
    void registrationStep(LinkRecord& r);
    void readyStep(LinkRecord& r);
    void operationStep(LinkRecord& r);
    float now();

    EventLog& log_;
    TimeHelpers& time_;
    SerialPort& serComm5_;
    Timer& timer10_;
    Link& link_;
    LinkRecord& r_;
    FrameSetSink& parser_;
    LinkWindow& window_;
    IridiumBearer& bearer_;

    Bytes iridiumMessage_;
    Bytes iridiumRxBuffer_;
    bool registerAsked_ = false;  // "AT+SBDREG" went out in this registration wait
    std::vector<CarriedFrame> exchangeFrames_;
};

}  // namespace tarvik
