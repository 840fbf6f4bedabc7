#pragma once

#include <cstdint>

#include "link/linkrecord.h"

namespace tarvik {

// The Globalstar modem's machine (gsLink.state). The normal cycle: WaitForModem, Escape, HangUp, Reset,
// MessageIndication, Idle, then MessageIndication and Idle in turn while idle, Dialling when a call is
// needed, Negotiating, Online (CarrierLost while the carrier is away), Terminating, Pause and again
// Escape ... Idle.
enum class GsState : std::int32_t {
    WaitForModem = num(BearerState::Start),  // waits for CTS
    Escape = 1,                              // "+++"
    HangUp = 2,                              // "ATH"
    Reset = 3,                               // "ATZ"
    MessageIndication = 4,                   // "AT$QCSMSA=1"
    Dialling = 17,                           // "ATD#777"
    Negotiating = 20,                        // PPP: LCP, authentication, IPCP
    Online = 21,                             // the call carries IP
    Terminating = 22,                        // LCP Terminate-Request, then Pause
    Idle = num(BearerState::Ready),          // status poll "AT$QCSTATUS" and the dial decision
    CarrierLost = 30,
    Pause = 31,  // before the modem is reset again
};

}  // namespace tarvik
