#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bytes.h"
#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/timer.h"

namespace tarvik {

// What the transmit buffer needs of the Globalstar port.
class SerialWriter {
public:
    virtual ~SerialWriter() = default;
    virtual bool isOpen() const = 0;
    // Clear to send, as the receiver's last modem-line poll saw it.
    virtual bool clearToSend() const = 0;
    // Bytes still waiting in the port's output queue; raises when the port fails.
    virtual std::size_t outQueue() = 0;
    // Hands bytes to the port and returns how many it took, the first ones, all unless its output stalled;
    // raises when the port fails.
    virtual std::size_t write(std::span<const std::uint8_t> bytes) = 0;
};

// The Globalstar port serComm4 as a SerialWriter: a write that times out reports the bytes it got out.
class SerialPortWriter : public SerialWriter {
public:
    explicit SerialPortWriter(SerialPort& port) : port_(port) {}
    bool isOpen() const override { return port_.CommIsOpen(); }
    bool clearToSend() const override { return port_.CommCTS(); }
    std::size_t outQueue() override;
    std::size_t write(std::span<const std::uint8_t> bytes) override;

private:
    SerialPort& port_;
};

// Everything the unit sends to the Globalstar modem (AT commands, the escape sequence, PPP frames) waits
// in gsTxBuffer until the port's output queue is empty and the modem shows clear to send; the 100 ms retry
// timer Timer4 tries again while it must wait. The buffer holds at most 4096 bytes: past that it is
// emptied. Bytes that the port takes leave the buffer; what a stalled write leaves behind stays at the
// head, so a frame is never cut, and the retry carries on.
class GsTransmitBuffer {
public:
    static constexpr std::size_t kLimit = 4096;
    static constexpr int kRetryMs = 100;

    // `gsTxBuffer` is the run's buffer (GlobalstarState), which the port opener empties after an open.
    GsTransmitBuffer(Bytes& gsTxBuffer, SerialWriter& serComm4, Timer& timer4, EventLog& log);
    GsTransmitBuffer(const GsTransmitBuffer&) = delete;
    GsTransmitBuffer& operator=(const GsTransmitBuffer&) = delete;

    // Appends `stream` (after emptying the buffer when `reset`: nothing queued goes out in front of the
    // escape sequence) and writes the buffer when the port allows it.
    void writeComm(std::span<const std::uint8_t> stream, bool reset = false);
    // Timer4's tick.
    void timer4Tick();

    const Bytes& buffer() const { return gsTxBuffer_; }

private:
    void waitAndRetry();

    Bytes& gsTxBuffer_;
    SerialWriter& port_;
    Timer& timer4_;
    EventLog& log_;
};

}  // namespace tarvik
