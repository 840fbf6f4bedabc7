#pragma once

// The port openers over real parts, shared by the openers' own tests and the Options dialog's: serial
// ports named through a port resolver as [PORTS] would (pseudo-terminals attached by COM number; a port
// without one names a device that does not exist), real UDP sockets, hand-driven receive timers, the five
// link records and the GPS inputs. The settings, the event log, the clock and what the openers report to
// belong to the rig that uses it, built before it (a base class listed first).

#include <map>
#include <string>

#include "bearers/portopeners.h"
#include "core/timehelpers.h"
#include "platform/posixudpsocket.h"
#include "platform/sercomm.h"
#include "support/fakes.h"
#include "support/pty.h"

namespace tarvik::test {

struct OpenerPartsRig {
    OpenerPartsRig(Settings& settings, EventLog& log, TimeHelpers& time, Dialogs& dialogs,
                   StatusPanels& panels)
        : positioning(settings, log, time, &com2),
          gpsSerial(com2, timer5, settings, log, positioning),
          gpsUdp(winsock4, settings, log, positioning),
          openers(OpenerParts{.settings = settings,
                              .log = log,
                              .dialogs = dialogs,
                              .panels = panels,
                              .serComm1 = com1,
                              .serComm3 = com3,
                              .serComm4 = com4,
                              .serComm5 = com5,
                              .Timer1 = timer1,
                              .Timer8 = timer8,
                              .Timer10 = timer10,
                              .Timer11 = timer11,
                              .winsock3 = winsock3,
                              .satLink = sat,
                              .internetLink = internet,
                              .rfLink = rf,
                              .gsLink = gs,
                              .iridiumLink = iridium,
                              .positioning = positioning,
                              .gpsSerial = gpsSerial,
                              .gpsUdp = gpsUdp,
                              .gsTxBuffer = gsTxBuffer}) {}
    OpenerPartsRig(const OpenerPartsRig&) = delete;
    OpenerPartsRig& operator=(const OpenerPartsRig&) = delete;

    // The device of "\\.\COM<com>" is the pseudo-terminal's slave.
    void attach(int com, const Pty& pty) { devices["\\\\.\\COM" + std::to_string(com)] = pty.slavePath; }

    std::map<std::string, std::string> devices;  // "\\.\COMn" -> device
    PortResolver resolver = [this](const std::string& name) {
        auto it = devices.find(name);
        return it == devices.end() ? std::string("/nonexistent/tty") : it->second;
    };
    serCOMM com1{resolver}, com2{resolver}, com3{resolver}, com4{resolver}, com5{resolver};
    ManualTimer timer1, timer5, timer8, timer10, timer11;
    PosixUdpSocket winsock3, winsock4;
    LinkRecord sat, internet, rf, gs, iridium;
    Positioning positioning;
    GpsSerialReader gpsSerial;
    GpsUdpInput gpsUdp;
    Bytes gsTxBuffer;
    PortOpeners openers;
};

}  // namespace tarvik::test
