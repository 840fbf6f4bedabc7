#pragma once

#include <string>

#include "bearers/opener.h"
#include "core/serialport.h"
#include "core/timer.h"
#include "link/linkrecord.h"

namespace tarvik {

// tryCOM3: (re)opens the RF radio on serComm3 ([RF] Active, Port, Settings) and starts its receive timer
// Timer8. The radio needs no set-up: it is ready as soon as its port is open.
void openRfRadio(const OpenerEnv& env, SerialPort& serComm3, Timer& Timer8, LinkRecord& rfLink);

// The radio's row in the status list.
std::string rfText(const LinkRecord& rfLink, bool portOpen);

}  // namespace tarvik
