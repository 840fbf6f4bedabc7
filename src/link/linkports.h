#pragma once

#include <cstdint>
#include <string>

#include "core/bytes.h"

namespace tarvik {

// The serial GPS port serComm2, which also carries the pager notice of an undelivered message.
class PagerPort {
public:
    virtual ~PagerPort() = default;
    virtual bool gpsPortOpen() = 0;
    virtual void writeGpsPort(const Bytes& data) = 0;
};

// What the link protocol does to the main window.
class LinkWindow {
public:
    virtual ~LinkWindow() = default;

    // The receive and transmit lamps (countdowns in scheduler ticks).
    virtual void setRX(bool onoff, std::int32_t period) = 0;
    virtual void setTX(bool onoff, std::int32_t period) = 0;

    // Appends a message to the message view and the history file: sender "" for an own message.
    virtual void addRichText(const std::string& sender, const std::string& text) = 0;

    // The test panel's "Block" check box: pending acknowledgements are dropped instead of sent.
    virtual bool blockAcknowledgements() = 0;

    // A message with a display text was delivered: the text goes into the message view and the history
    // file as an own message, and when that message (by its serial) is the driver's typed message the
    // compose box is locked on, the box is unlocked and emptied.
    virtual void messageDelivered(std::uint64_t serial, const std::string& displayText) = 0;

    // A text from the server was shown: the new-message flag goes up, and the window asks for the driver's
    // attention until the driver looks.
    virtual void raiseNewMsgFlash() = 0;
};

// What the link protocol changes in positioning and reporting.
class LinkPositioning {
public:
    virtual ~LinkPositioning() = default;

    // The reporting rules' count of passes with a valid fix; a report that carries a valid position sets
    // it to 11, which ends the wait for the first-fix report.
    virtual void setFirstFixCount(std::int16_t value) = 0;
};

// What the server's waypoint messages reach besides the table itself: the waypoint file and the Reporting
// dialog's list.
class LinkWaypoints {
public:
    virtual ~LinkWaypoints() = default;

    // Writes the whole table to waypoint.dat (failures are logged by the writer).
    virtual void saveWaypoints() = 0;
    // Form3.showWayPoints(selected): refills the Reporting dialog's waypoint list while the dialog is
    // loaded (0 keeps the row selected before); nothing while it is not.
    virtual void showWayPoints(std::int32_t selected) = 0;
};

// What a server text for the driver sets off besides the message view: the incoming-message sound and
// the wake of the screen.
class LinkAlerts {
public:
    virtual ~LinkAlerts() = default;

    // Starts the message sound and returns at once; a sound still playing is not cut short.
    virtual void playSounds() = 0;
    // Closes a running screen saver and switches the display on.
    virtual void CancelScreenSaver() = 0;
};

}  // namespace tarvik
