#pragma once

#include <string>

#include "bearers/opener.h"
#include "core/serialport.h"
#include "core/timer.h"
#include "link/linkrecord.h"

namespace tarvik {

// tryCOM5: (re)opens the Iridium modem on serComm5 ([IRIDIUM] Active, Port, Settings) and starts its
// receive timer Timer10; the modem's machine starts from LookForModem.
void openIridiumModem(const OpenerEnv& env, SerialPort& serComm5, Timer& Timer10, LinkRecord& iridiumLink);

// The modem's row in the status list.
std::string iridiumText(const LinkRecord& iridiumLink, bool portOpen);

}  // namespace tarvik
