#pragma once

#include <cstdint>

#include <vector>

#include "bearers/bearermodule.h"
#include "bearers/opener.h"
#include "core/bytes.h"
#include "core/timer.h"
#include "link/linkrecord.h"
#include "position/gpsinputs.h"
#include "position/positioning.h"

namespace tarvik {

// Everything the openers reach; the references outlive them.
struct OpenerParts {
    Settings& settings;
    EventLog& log;
    Dialogs& dialogs;
    StatusPanels& panels;
    // The serial ports of the satellite terminal, RF radio, Globalstar and Iridium modems (the GPS port is
    // the serial GPS reader's) and their 200 ms receive timers.
    SerialPort& serComm1;
    SerialPort& serComm3;
    SerialPort& serComm4;
    SerialPort& serComm5;
    Timer& Timer1;   // satellite terminal
    Timer& Timer8;   // RF radio
    Timer& Timer10;  // Iridium modem
    Timer& Timer11;  // Globalstar modem
    UdpSocket& winsock3;
    LinkRecord& satLink;
    LinkRecord& internetLink;
    LinkRecord& rfLink;
    LinkRecord& gsLink;
    LinkRecord& iridiumLink;
    Positioning& positioning;
    GpsSerialReader& gpsSerial;  // serComm2 and Timer5
    GpsUdpInput& gpsUdp;         // Winsock4
    Bytes& gsTxBuffer;
};

// The seven operations that (re)open the devices: the satellite terminal (tryCOM), the serial GPS
// receiver (tryCOM2), the RF radio (tryCOM3), the Globalstar modem (tryCOM4), the Iridium modem (tryCOM5),
// the Internet socket (tryUDP) and the GPS socket (tryUDPGPS). Each takes its device down first (receiver
// stopped, link record reset, port or socket closed, panel hidden); then, while the device's Active
// setting is on, opens the port or binds the socket and starts the receiver, reporting the outcome in the
// event log and the status bar and a failure also in a message box. A device that cannot be opened stays
// closed until its opener runs again. Which bearer is active is decided by the caller afterwards. Each
// bearer's opener lives in its folder (openSatTerminal, ...), the GPS inputs' here; all share the open
// procedure of bearers/opener.h.
class PortOpeners {
public:
    explicit PortOpeners(OpenerParts parts) : p_(parts) {}

    void tryCOM();
    void tryCOM2();
    void tryCOM3();
    void tryCOM4();
    void tryCOM5();
    void tryUDP();
    void tryUDPGPS();

    // The five bearers' openers as registrations (number, start-up order, opener), in the order in which
    // the Options OK re-opens them: satellite terminal, Internet, RF radio, Globalstar, Iridium.
    std::vector<BearerModule> bearerModules();

private:
    OpenerEnv env() const { return {p_.settings, p_.log, p_.dialogs, p_.panels}; }

    OpenerParts p_;
};

}  // namespace tarvik
