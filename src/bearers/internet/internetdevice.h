#pragma once

#include <string>

#include "bearers/opener.h"
#include "core/udpsocket.h"
#include "link/linkrecord.h"

namespace tarvik {

// tryUDP: (re)binds the Internet socket Winsock3 to [CDPD] ReceivePort while [CDPD] Active is on; the
// bearer is ready as soon as the socket is bound. A port held by another program is reported as in use.
void openInternetSocket(const OpenerEnv& env, UdpSocket& winsock3, LinkRecord& internetLink);

// The bearer's row in the status list: `socketBound` tells whether its UDP socket holds the receive port.
std::string internetText(const LinkRecord& internetLink, bool socketBound);

}  // namespace tarvik
