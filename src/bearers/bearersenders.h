#pragma once

#include <array>
#include <cstdint>

#include "bearers/internetbearer.h"
#include "core/serialport.h"
#include "link/linkports.h"

namespace tarvik {

// What the link protocol sends through: the five bearers' senders and their port tests, and the serial
// GPS port for the pager notice. The Internet sender is real; the satellite terminal, RF, Globalstar and
// Iridium senders are stand-ins that drop the frame set until their bearers are built (their ports are
// still reported open or closed as they are).
class BearerSenders : public LinkSenders {
public:
    struct Ports {
        SerialPort& serComm1;  // satellite terminal
        SerialPort& serComm2;  // GPS receiver
        SerialPort& serComm3;  // RF radio
        SerialPort& serComm4;  // Globalstar modem
        SerialPort& serComm5;  // Iridium modem
    };

    BearerSenders(Ports ports, InternetBearer& internet) : ports_(ports), internet_(internet) {}

    bool portOpen(std::int32_t bearer) override;

    void sendSat(const Bytes&) override {}  // stand-in
    void sendInternet(const Bytes& frameSet, bool both) override { internet_.sendInternet(frameSet, both); }
    void sendRF(const Bytes&) override {}  // stand-in
    void SendGlobalstar(const Bytes&, const std::array<std::int16_t, 4>&, std::int32_t,
                        std::int32_t) override {}   // stand-in
    void sendIridiumMess(const Bytes&) override {}  // stand-in

    bool gpsPortOpen() override { return ports_.serComm2.CommIsOpen(); }
    void writeGpsPort(const Bytes& data) override { ports_.serComm2.CommWrite(data); }

private:
    Ports ports_;
    InternetBearer& internet_;
};

}  // namespace tarvik
