#include "link/link.h"

namespace tarvik {

// Stand-in until the file-transfer sender lands: the parser hands it the rest of the frame set from the
// kind byte (252) with the bearer's name; here it is dropped. Transparent data (254) goes to
// transparentReceive (transparent.cpp).
void Link::fileTransferReply(std::string_view, const Bytes&) {}

}  // namespace tarvik
