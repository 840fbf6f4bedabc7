#pragma once

#include <memory>

#include "bearers/bearersenders.h"
#include "bearers/internetbearer.h"
#include "app/beareradapters.h"
#include "app/linkadapters.h"
#include "core/clock.h"
#include "core/eventlog.h"
#include "core/messagesound.h"
#include "platform/qtudpsocket.h"
#include "core/screenwake.h"
#include "core/settings.h"
#include "core/settingsstore.h"
#include "core/timehelpers.h"
#include "link/link.h"
#include "position/positioning.h"
#include "core/waypoints.h"

namespace tarvik {

class Form1;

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
    BearerSenders::Ports ports;
    std::unique_ptr<Form1>& form;  // the main window, once it exists
};

// The message link protocol wired to the rest of the program: the link's state (`link`), the Internet
// bearer over its socket Winsock3, the senders of the five bearers, and the adapters through which the
// link reaches the main window (lamps, message view, the compose box's unlock on delivery), positioning,
// the waypoint file, the message sound and the screen wake, and through which the compose box reaches the
// link. The application owns one; the in-process integration tests build one around a real main window,
// so both run the same wiring.
class LinkAssembly {
public:
    explicit LinkAssembly(LinkAssemblyParts parts);
    LinkAssembly(const LinkAssembly&) = delete;
    LinkAssembly& operator=(const LinkAssembly&) = delete;

    WaypointTable waypoints;
    PositioningLinkAdapter positioningForLink;
    WindowLinkAdapter linkWindow;
    QtUdpSocket winsock3;
    BearerSenders bearers;  // holds a reference to `internet`, built below
    Link link;
    ComposeLinkAdapter composeLink;
    WaypointsLinkAdapter waypointsForLink;
    AlertsLinkAdapter alertsForLink;
    LinkParserAdapter linkParser;
    InternetBearer internet;
};

}  // namespace tarvik
