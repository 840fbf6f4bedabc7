#pragma once

#include <string>

#include "bearers/opener.h"
#include "core/serialport.h"
#include "core/timer.h"
#include "link/linkrecord.h"
#include "position/positioning.h"

namespace tarvik {

// tryCOM: (re)opens the satellite terminal on serComm1 ([PDT] Active, Port, Settings) and starts its receive
// timer Timer1; the terminal's machine starts from CheckTerminal. With neither GPS input configured the fix
// counts as stale until the terminal's positions arrive.
void openSatTerminal(const OpenerEnv& env, SerialPort& serComm1, Timer& Timer1, LinkRecord& satLink,
                     Positioning& positioning);

// The terminal's row in the status list.
std::string satText(const LinkRecord& satLink, bool portOpen);

}  // namespace tarvik
