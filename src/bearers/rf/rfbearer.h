#pragma once

#include <cstddef>
#include <functional>

#include "bearers/framesetsink.h"
#include "bearers/slip.h"
#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/timer.h"
#include "link/bearer.h"
#include "link/linkports.h"
#include "link/linkrecord.h"

namespace tarvik {

// The RF data radio (bearer::RF, serComm3) as the link protocol sees it: first in preference; a
// retransmission time-out of 10 to 20 s plus the frame set's time on air at 120 bytes/s, 1 s between
// sends; after three unanswered frame sets it is marked failed; probed (only while something waits) after
// 60 s doubling up to 3840 s.
inline constexpr BearerProfile kRfProfile{
    .number = bearer::RF,
    .preference = 1,
    .logName = "RF",
    .choice = ChoiceRule::Ready,
    .retxBase = 10,
    .retxRandomSpan = 10,
    .retxBytesPerSecond = 120,
    .minGap = 1,
    .failure = {.markFailed = true, .probeDelay = 60},
    .probe = {.kind = ProbeSchedule::Kind::Frame,
              .order = 4,
              .onlyWhileQueued = true,
              .first = 60,
              .doublings = 10,
              .cap = 3840},
};

// The radio's sender (sendRF). The radio passes bytes through as they are, so every frame set goes out as
// one SLIP-style frame of its device-ID envelope, written to serComm3 in one write, and the transmit lamp
// is lit. Nothing is sent while the port is closed; a failed write is not reported, the scheduler's
// time-outs deal with a frame set that did not arrive.
class RfBearer : public Bearer {
public:
    RfBearer(Settings& settings, SerialPort& serComm3, LinkWindow& window)
        : Bearer(kRfProfile), settings_(settings), serComm3_(serComm3), window_(window) {}
    bool portOpen() override { return serComm3_.CommIsOpen(); }
    void send(const Bytes& frameSet, bool) override { sendRF(frameSet); }
    void sendRF(const Bytes& data);

private:
    Settings& settings_;
    SerialPort& serComm3_;
    LinkWindow& window_;
};

// The radio's 200 ms receive tick (Timer8), started and stopped by its opener. Each tick reads whatever
// serComm3 has queued and runs it through the RF frame decoder, which keeps its state from one tick to the
// next (a frame may arrive over several ticks, several frames in one read). A good frame with the own
// device ID goes to the parser as "RF"; a bad checksum, another unit's frame or a span too short for a
// frame is dropped without a word; a span that grows past kFrameBufferLimit unescaped bytes is thrown away
// up to the next flag with the line "<RX> RF Frame too long", so the decoder stays in step.
//
// A port that fails while checked or read (the radio unplugged, the driver gone) stops the tick, logs
// "<ERROR> RF COM port error. Port may have been removed or driver update required" once, closes the port
// and reports the bearer closed: rfLink leaves the ready state (marked changed for the status list) and the
// active bearer is chosen anew, so the traffic moves to the next bearer at once. The tick stays off until
// the opener opens the port again.
class RfReceiver {
public:
    // No frame of the protocol on the radio is longer (a frame set is at most 252 bytes there).
    static constexpr std::size_t kFrameBufferLimit = 1000;

    RfReceiver(Settings& settings, EventLog& log, SerialPort& serComm3, Timer& timer8, LinkRecord& rfLink,
               FrameSetSink& parser, std::function<void()> chooseActive)
        : settings_(settings),
          log_(log),
          serComm3_(serComm3),
          timer8_(timer8),
          rfLink_(rfLink),
          parser_(parser),
          chooseActive_(std::move(chooseActive)) {}

    RfReceiver(const RfReceiver&) = delete;
    RfReceiver& operator=(const RfReceiver&) = delete;

    void Timer8_Timer();

    // The decoding state: it lives for the whole run, across re-openings of the port.
    const SlipDecoder& rxState() const { return rx_; }

private:
    void portFailed();
    void decode(const Bytes& data);

    Settings& settings_;
    EventLog& log_;
    SerialPort& serComm3_;
    Timer& timer8_;
    LinkRecord& rfLink_;
    FrameSetSink& parser_;
    std::function<void()> chooseActive_;
    SlipDecoder rx_{kFrameBufferLimit};
};

}  // namespace tarvik
