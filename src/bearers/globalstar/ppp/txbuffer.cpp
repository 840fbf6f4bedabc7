#include "bearers/globalstar/ppp/txbuffer.h"

#include <algorithm>

namespace tarvik {

std::size_t SerialPortWriter::outQueue() {
    const std::int16_t n = port_.CommOutQueue();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t SerialPortWriter::write(std::span<const std::uint8_t> bytes) {
    try {
        port_.CommWrite(Bytes(bytes.begin(), bytes.end()));
        return bytes.size();
    } catch (const SerialWriteTimeout& e) {
        return std::min(e.written, bytes.size());
    }
}

GsTransmitBuffer::GsTransmitBuffer(Bytes& gsTxBuffer, SerialWriter& serComm4, Timer& timer4, EventLog& log)
    : gsTxBuffer_(gsTxBuffer), port_(serComm4), timer4_(timer4), log_(log) {
    timer4_.onTimeout = [this] { timer4Tick(); };
}

void GsTransmitBuffer::writeComm(std::span<const std::uint8_t> stream, bool reset) {
    if (!port_.isOpen()) {
        log_.addText1("<WARNING> Cannot send to Globalstar");
        return;
    }
    if (reset) gsTxBuffer_.clear();
    gsTxBuffer_.insert(gsTxBuffer_.end(), stream.begin(), stream.end());
    if (gsTxBuffer_.size() > kLimit) {
        gsTxBuffer_.clear();
        log_.addText1("<WARNING> Globalstar TX Buffer Overflow");
    }
    if (gsTxBuffer_.empty()) {
        timer4_.stop();  // nothing waits
        return;
    }
    bool busy = false;
    try {
        busy = port_.outQueue() != 0;
    } catch (...) {
        // A port that cannot tell its queue: the write below finds out.
    }
    if (busy || !port_.clearToSend()) {
        waitAndRetry();
        return;
    }
    std::size_t taken = 0;
    try {
        taken = std::min(port_.write(gsTxBuffer_), gsTxBuffer_.size());
    } catch (...) {
        gsTxBuffer_.clear();  // a failed port: its bytes are dropped, the receive tick reports the port
        timer4_.stop();
        return;
    }
    gsTxBuffer_.erase(gsTxBuffer_.begin(), gsTxBuffer_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (gsTxBuffer_.empty())
        timer4_.stop();
    else
        waitAndRetry();  // the port stalled part-way: the rest goes first at the next try
}

void GsTransmitBuffer::timer4Tick() {
    timer4_.stop();
    writeComm({}, false);
}

void GsTransmitBuffer::waitAndRetry() {
    timer4_.stop();
    timer4_.setInterval(kRetryMs);
    timer4_.start();
}

}  // namespace tarvik
