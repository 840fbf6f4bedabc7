#include "bearers/rf/rfbearer.h"

#include "bearers/envelope.h"
#include "bearers/rf/rfstates.h"
#include "core/guard.h"

namespace tarvik {

void RfBearer::sendRF(const Bytes& data) {
    if (!serComm3_.CommIsOpen()) return;
    silently([&] {
        serComm3_.CommWrite(slipFrame(deviceIdEnvelope(settings_.deviceID, data)));
        window_.setTX(true, 1);
    });
}

void RfReceiver::Timer8_Timer() {
    Bytes data;
    try {
        if (!serComm3_.CommIsOpen() || serComm3_.CommInQueue() <= 0) return;
        data = serComm3_.CommRead();
    } catch (...) {
        portFailed();
        return;
    }
    decode(data);
}

void RfReceiver::portFailed() {
    silently([&] { timer8_.stop(); });
    silently([&] {
        log_.addText1("<ERROR> RF COM port error. Port may have been removed or driver update required");
    });
    silently([&] { serComm3_.CommClose(); });
    guarded(log_, "Timer8", [&] {
        rfLink_.enter(RfState::WaitForModem);
        rfLink_.changed = true;
        if (chooseActive_) chooseActive_();
    });
}

void RfReceiver::decode(const Bytes& data) {
    for (std::uint8_t c : data) {
        SlipDecoder::Outcome outcome;
        const Bytes* contents = nullptr;
        if (!rx_.feed(c, outcome, contents)) continue;
        if (outcome == SlipDecoder::Outcome::Overflow) {
            silently([&] { log_.addText1("<RX> RF Frame too long"); });
            continue;
        }
        if (outcome != SlipDecoder::Outcome::Good) continue;  // bad checksum, too short: dropped silently
        if (envelopeId(contents->data()) != settings_.deviceID) continue;  // another unit's frame
        Bytes payload(contents->begin() + kDeviceIdBytes, contents->end());
        guarded(log_, "Timer8", [&] { parser_.parse("RF", payload, false); });
    }
}

}  // namespace tarvik
