#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/dialogs.h"
#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/udpsocket.h"
#include "link/linkrecord.h"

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

// What every opener reports to; the references outlive the openers.
struct OpenerEnv {
    Settings& settings;
    EventLog& log;
    Dialogs& dialogs;
    StatusPanels& panels;
};

// One serial device's row for the shared open procedure.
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

// The open procedure of a serial device: takes it down (receive timer stopped, link record reset, port
// closed, panel hidden), then, while its Active setting is on, opens the port by the name "\\.\COMn" and
// starts the receive timer, reporting the outcome in the event log and the status bar and a failure also in
// a message box (without beep). A device that cannot be opened stays closed until its opener runs again.
void openSerialDevice(const OpenerEnv& env, const SerialDevice& d);

// A bearer's record when its port is (re)opened: the machine at its start, working, nothing awaited.
void resetLinkRecord(LinkRecord& r, std::int32_t available);

// Binds a socket's local port; `error` gets the description of a failure.
UdpSocket::BindResult bindSocket(UdpSocket& socket, std::int32_t port, std::string& error);

}  // namespace tarvik
