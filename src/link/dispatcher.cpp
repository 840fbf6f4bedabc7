#include "link/link.h"

namespace tarvik {

// Stand-ins until the server's message types are carried out: every message is accepted and changes
// nothing.
void Link::dispatchMessage(const Bytes&, bool, DispatchResult&) {}
void Link::backupDispatch(const Bytes&, DispatchResult&) {}
void Link::sendReply(const DispatchResult&) {}

}  // namespace tarvik
