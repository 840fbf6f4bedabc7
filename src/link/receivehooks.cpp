#include "link/link.h"

namespace tarvik {

// Stand-ins until the file-transfer sender and the transparent link land: the parser hands them the rest of
// the frame set from the kind byte (252 and 254) with the bearer's name; here it is dropped.
void Link::fileTransferReply(std::string_view, const Bytes&) {}
void Link::transparentReceive(std::string_view, const Bytes&) {}

}  // namespace tarvik
