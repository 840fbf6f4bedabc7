#pragma once

#include "bearers/framesetsink.h"
#include "bearers/globalstar/globalstarstate.h"
#include "bearers/globalstar/gsmachine.h"
#include "bearers/globalstar/gsreceiver.h"
#include "bearers/globalstar/ppp/datapath.h"
#include "bearers/globalstar/ppp/txbuffer.h"
#include "bearers/globalstar/pppflags.h"
#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/timehelpers.h"
#include "core/timer.h"
#include "link/link.h"
#include "link/linkports.h"

namespace tarvik {

// Everything of the Globalstar modem on serComm4 for the whole run: its buffers and escape maps (`state`),
// the PPP negotiation's progress (`flags`, which the status list shows), the data path `path` (transmit
// buffer behind Timer4, PPP, IPv4 and UDP; the GlobalstarBearer's sender), the modem machine `machine`
// (for the supervision tick) and the receive tick `receiver`, which runs on Timer11.
class GlobalstarModem {
public:
    struct Parts {
        Settings& settings;
        TimeHelpers& time;
        EventLog& log;
        Link& link;
        LinkWindow& window;
        FrameSetSink& parser;  // the frame sets from the server
        SerialPort& serComm4;
        Timer& timer4;   // the transmit buffer's retry, 100 ms
        Timer& timer11;  // the receive tick, 200 ms: the modem's opener starts and stops it
    };

    explicit GlobalstarModem(Parts parts);
    GlobalstarModem(const GlobalstarModem&) = delete;
    GlobalstarModem& operator=(const GlobalstarModem&) = delete;

    GlobalstarState state;
    PppFlags flags;

private:
    // When the peer ends the call: the transmit lamp and the link's bearer choice.
    class LinkEvents : public PppLinkEvents {
    public:
        LinkEvents(Link& link, LinkWindow& window) : link_(link), window_(window) {}
        void setTX(bool on) override { window_.setTX(on, 1); }
        void chooseActive() override { link_.chooseActive(); }

    private:
        Link& link_;
        LinkWindow& window_;
    };
    SerialPortWriter writer_;
    LinkEvents events_;

public:
    GlobalstarPpp path;
    GlobalstarMachine machine;
    GlobalstarReceiver receiver;
};

}  // namespace tarvik
