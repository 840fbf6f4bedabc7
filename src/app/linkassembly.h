#pragma once

#include <memory>

#include "app/beareradapters.h"
#include "app/linkadapters.h"
#include "bearers/globalstar/globalstarbearer.h"
#include "bearers/globalstar/globalstarmodem.h"
#include "bearers/internet/internetbearer.h"
#include "bearers/internet/internetlinkbearer.h"
#include "bearers/iridium/iridiumbearer.h"
#include "bearers/rf/rfbearer.h"
#include "bearers/satellite/satbearer.h"
#include "core/clock.h"
#include "core/eventlog.h"
#include "core/messagesound.h"
#include "core/screenwake.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/settingsstore.h"
#include "core/timehelpers.h"
#include "core/waypoints.h"
#include "link/filetransfer.h"
#include "link/link.h"
#include "link/sendfile.h"
#include "link/transparent.h"
#include "link/txfile.h"
#include "platform/qttimer.h"
#include "platform/posixudpsocket.h"
#include "position/positioning.h"

namespace tarvik {

class Form1;

// The five serial ports: serComm1 satellite terminal, serComm2 GPS receiver (and pager), serComm3 RF
// radio, serComm4 Globalstar modem, serComm5 Iridium modem.
struct SerialPorts {
    SerialPort& serComm1;
    SerialPort& serComm2;
    SerialPort& serComm3;
    SerialPort& serComm4;
    SerialPort& serComm5;
};

// What the message link is built over: parts that the application owns for the whole run.
struct LinkAssemblyParts {
    Settings& settings;
    TimeHelpers& time;
    Random& random;
    EventLog& log;
    Positioning& positioning;
    SettingsStore& store;  // the settings file, for the server's settings and address messages
    MessageSound& messageSound;
    ScreenWake& screenWake;
    SerialPorts ports;
    std::unique_ptr<Form1>& form;  // the main window, once it exists
};

// The message link protocol wired to the rest of the program: the link's state (`link`), its five
// bearers (the Internet bearer over its socket Winsock3, the RF radio over serComm3, the satellite terminal
// over serComm1, the Globalstar modem with its PPP data path over serComm4, the Iridium modem over
// serComm5), and the adapters through which the link reaches the main window (lamps, message
// view, the compose box's unlock on delivery), the pager on the GPS port, positioning, the waypoint file,
// the message sound and the screen wake, and through which the compose box reaches the link; the
// transparent link's sender with its 1000 ms `transTimer` (started by the application with the main
// window), and the file-transfer sender on the main window's `fileTimer`, which `attachWindow` connects once the
// window exists. The application owns one; the in-process integration tests build one around a real main window,
// so both run the same wiring.
class LinkAssembly {
public:
    explicit LinkAssembly(LinkAssemblyParts parts);
    LinkAssembly(const LinkAssembly&) = delete;
    LinkAssembly& operator=(const LinkAssembly&) = delete;

    // Once the main window exists: its fileTimer drives the file-transfer sender.
    void attachWindow(Form1& form);

    WaypointTable waypoints;
    PositioningLinkAdapter positioningForLink;
    WindowLinkAdapter linkWindow;
    PosixUdpSocket winsock3;
    SerialPagerPort pager;
    Link link;

    // The file-transfer sender over the main window's fileTimer (attached once the window exists); the
    // application gives it the Globalstar transmit buffer's state.
    FormTimer fileTimer;
    PosixSendFileSystem sendFiles;
    FileTransferWindowAdapter fileWindow;
    FileTransfer fileTransfer;

    ComposeLinkAdapter composeLink;
    WaypointsLinkAdapter waypointsForLink;
    AlertsLinkAdapter alertsForLink;
    LinkParserAdapter linkParser;
    InternetBearer internet;

    // The five bearers, each added to the link, which keeps them in their order of preference.
    InternetLinkBearer internetBearer;
    RfBearer rfBearer;
    SatBearer satBearer;
    IridiumBearer iridiumBearer;
    QtTimer timer4{100}, timer11{200};  // the Globalstar transmit retry and receive tick
    GlobalstarModem globalstar;
    GlobalstarBearer globalstarBearer;

    // The transparent link's sender over the TX file.
    PosixTxFileSystem txFiles;
    TransparentLink transparent;
    QtTimer transTimer{1000};
};

}  // namespace tarvik
