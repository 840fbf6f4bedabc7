#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/bytes.h"
#include "core/dialogs.h"
#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/timer.h"
#include "core/udpsocket.h"
#include "link/linkrecord.h"
#include "position/gpsinputs.h"
#include "position/positioning.h"

namespace tarvik {

// The main window's status bar as the port openers use it: one panel per device, by key ("IP", "sat",
// "iridium", "rf", "gps", "gs").
class StatusPanels {
public:
    virtual ~StatusPanels() = default;
    // Makes the panel visible with this text.
    virtual void showPanel(const std::string& key, const std::string& text) = 0;
    virtual void hidePanel(const std::string& key) = 0;
};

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
// closed until its opener runs again. Which bearer is active is decided by the caller afterwards.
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

private:
    // One serial device's row of values.
    struct SerialDevice {
        const char* errorName;  // the opener's name in its error lines
        SerialPort& port;
        std::function<void()> startTimer, stopTimer;
        LinkRecord* link;        // reset at the start; none for the GPS receiver
        std::int32_t available;  // the reset's value of `available`
        std::function<void()> startStep, beforeTimer, afterTimer;
        bool active;
        std::int16_t portNumber;
        const std::string& lineSettings;
        const char* panelKey;
        const char* closedLine;
        const char* deviceText;   // in "Could not open <deviceText> COM port n"
        const char* errorPanel;   // "MSat Error! "
        const char* openedLine;   // "<COM> MSat port "
        const char* openedPanel;  // "MSat on COM "
        bool startStepFirst;      // the extra start step comes before everything else
    };
    void openSerial(const SerialDevice& d);
    static void resetLink(LinkRecord& r, std::int32_t available);

    OpenerParts p_;
};

}  // namespace tarvik
