#pragma once

#include <cstdint>

#include "link/linkrecord.h"

namespace tarvik {

// The Iridium modem's machine (iridiumLink.state): initialisation, registration, then Ready and the steps
// of a short-burst exchange, each of which returns to Ready.
enum class IridiumState : std::int32_t {
    LookForModem = num(BearerState::Start),  // "AT"
    Reset = 1,                               // "ATZ0"
    FactorySettings = 2,                     // "AT&F"
    SetLineOptions = 3,                      // "ATE0&D0&K0"
    EnableIndicators = 4,                    // "AT+CIER=1,1,1,1"
    SaveProfile = 5,                         // "AT&W0"
    Register = 6,                            // "AT+SBDREG?"
    Ready = num(BearerState::Ready),         // watches the indicators, starts reads and mailbox checks
    WriteLength = 24,                        // "AT+SBDWB="
    WriteMessage = 25,                       // the outgoing message
    Exchange = 26,                           // "AT+SBDIX" and its result
    ReadMessage = 27,                        // "AT+SBDRB"
    MessageTaken = 28,
    ClearBuffer = 29,  // "AT+SBDD0" before a mailbox check
};

}  // namespace tarvik
