#pragma once

// The Iridium modem over a real Link, with the serial port held in memory and a clock set by hand: the
// test plays the modem (queues its answers and reads what the unit wrote) and runs the ticks the program
// runs. An Internet bearer that records its frame sets stands beside it. No Qt and no gtest, so the fuzz
// target uses it too.

#include <string>
#include <string_view>
#include <vector>

#include "bearers/bearerfakes.h"
#include "bearers/internet/internetlinkbearer.h"
#include "bearers/iridium/iridiumbearer.h"
#include "core/settingsstore.h"
#include "core/waypoints.h"
#include "link/link.h"
#include "support/fake_serial_port.h"
#include "support/fakebearers.h"
#include "support/fakelink.h"
#include "support/fakes.h"

namespace tarvik::test {

// The parser's entry: records each frame set and hands it to the link's parser.
class ForwardingParser : public FrameSetSink {
public:
    explicit ForwardingParser(Link*& link) : link_(link) {}
    std::vector<Bytes> frameSets;
    void parse(std::string_view bearer, const Bytes& data, bool fromBackup) override {
        frameSets.push_back(data);
        if (link_) link_->parse(bearer, data, fromBackup);
    }

private:
    Link*& link_;
};

// The Internet bearer's link side, recording what it is given.
class RecordingInternet : public Bearer {
public:
    RecordingInternet() : Bearer(kInternetProfile) {}
    std::vector<Bytes> sent;
    bool open = true;
    bool portOpen() override { return open; }
    void send(const Bytes& b, bool) override { sent.push_back(b); }
};

struct IridiumRig {
    IridiumRig() {
        settings.iridiumActive = true;
        settings.appFolder = "/nonexistent-tarvik-folder/";
        linkPtr = &link;
        link.connectServerMessages(store, waypointFile, alerts);
        link.addBearer(internet);
        link.addBearer(bearer);
        link.initLinks();
        link.internetLink.available = 0;  // the Internet is off unless a test turns it on
        // Opened: the opener's reset and the receive tick running.
        link.iridiumLink.state = 0;
        link.iridiumLink.linkOk = 1;
        link.iridiumLink.changed = true;
        timer10.start();
    }

    Settings settings;
    FakeClock clock;
    FixedZone zone{TimeZoneRecord{}};
    RecordingLog log;
    TimeHelpers time{clock, zone, log};
    FixedRandom random{0.5};
    WaypointTable waypoints;
    RecordingSenders pager{settings};
    RecordingWindow window;
    RecordingPositioning positioning;
    Link link{settings, time, random, log, waypoints, pager, window, positioning};
    SettingsStore store{settings, log};
    FileWaypoints waypointFile{waypoints, settings, log};
    RecordingAlerts alerts;
    Link* linkPtr = nullptr;
    ForwardingParser parser{linkPtr};
    FakeSerialPort port;
    ManualTimer timer10;
    RecordingInternet internet;
    IridiumBearer bearer{port};
    IridiumReceiver modem{{.log = log,
                           .time = time,
                           .serComm5 = port,
                           .Timer10 = timer10,
                           .link = link,
                           .parser = parser,
                           .window = window,
                           .bearer = bearer}};
    LinkRecord& r = link.iridiumLink;

    // The modem sends these bytes; the receive tick reads them.
    void modemSays(std::string_view bytes) {
        port.queued += bytes;
        modem.Timer10_Timer();
    }
    // One main tick: the clock moves on 200 ms, then the transmit scheduler and the modem machine.
    void tick(float seconds = 0.2f) {
        clock.advance(seconds);
        link.doSend();
        link.countOutbox();
        if (modem.portOpen()) modem.step();
    }
    // The writes to the modem since the last call, and forgets them.
    std::vector<std::string> written() {
        std::vector<std::string> w;
        w.swap(port.writes);
        return w;
    }
    std::string lastWrite() const { return port.writes.empty() ? std::string() : port.writes.back(); }

    // Initialisation and registration answered at once, the indicators reporting service: Ready and
    // usable.
    void bringUp() {
        for (int i = 0; i < 6; ++i) {
            tick();  // the command
            modemSays("\r\nOK\r\n");
            tick();  // the next state
        }
        tick();  // "AT+SBDREG?"
        modemSays("\r\n+SBDREG:2,0\r\n\r\nOK\r\n");
        tick();  // Ready
        modemSays("\r\n+CIEV:0,4\r\n\r\n+CIEV:1,1\r\n");
        port.writes.clear();
    }
};

}  // namespace tarvik::test
