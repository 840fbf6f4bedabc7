#pragma once

#include <cstdint>

#include "link/linkrecord.h"

namespace tarvik {

// The satellite terminal's machine (satLink.state): the set-up commands one state each, then the status
// polls in Ready.
enum class SatState : std::int32_t {
    CheckTerminal = num(BearerState::Start),  // escape byte: is the terminal there
    Reset = 1,                                // "ATZ"
    SetSelector = 2,                          // "AT&Z17=17"
    SetCommsMode = 3,                         // "AT+CMGF=0"
    SetExtendedMode = 4,                      // "AT&F4"
    SetMessageMode = 5,                       // "AT+CNMI=1,2,2"
    EchoOff = 6,                              // "ATE0"
    SetGpsType = 7,                           // "S,RMC/GGA" to the GPS application
    StartGpsReports = 8,                      // "P,1,3000"
    SaveGpsSettings = 9,                      // "SAVE" to the GPS application
    ConfigureInputs = 10,                     // "P,-1,3600"
    SaveInputSettings = 11,                   // "SAVE" to the inputs application
    SaveSetup = 12,                           // "AT&W0"
    Ready = num(BearerState::Ready),          // status polls
};

}  // namespace tarvik
