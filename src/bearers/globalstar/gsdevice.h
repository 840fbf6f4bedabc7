#pragma once

#include <string>

#include "bearers/globalstar/pppflags.h"
#include "bearers/opener.h"
#include "core/bytes.h"
#include "core/serialport.h"
#include "core/timer.h"
#include "link/linkrecord.h"

namespace tarvik {

// tryCOM4: (re)opens the Globalstar modem on serComm4 ([GS] Active, Port, Settings) and starts its receive
// timer Timer11; the modem's machine starts from WaitForModem. Bytes left in the transmit buffer
// `gsTxBuffer` from before the re-open must not reach the modem: it is emptied after a successful open.
void openGlobalstarModem(const OpenerEnv& env, SerialPort& serComm4, Timer& Timer11, LinkRecord& gsLink,
                         Bytes& gsTxBuffer);

// The modem's row in the status list: `cts` is the CTS line as last polled; `sinceOnline` the seconds
// passed since gsLink.onlineSince (only read while Online).
std::string globalstarText(const LinkRecord& gsLink, const PppFlags& ppp, bool portOpen, bool cts,
                           float sinceOnline);

// The online time "m:ss" of `seconds` rounded to a whole second (a half to even); no hour part, a
// negative time shows 0:00. Raises Overflow when the time does not fit 32 bits.
std::string onlineTimeText(double seconds);

}  // namespace tarvik
