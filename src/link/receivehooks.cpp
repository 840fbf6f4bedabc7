#include "link/link.h"

namespace tarvik {

// The parser hands the rest of the frame set from the kind byte (252) to the file-transfer sender
// (filetransfer.cpp); transparent data (254) goes to transparentReceive (transparent.cpp).
void Link::fileTransferReply(std::string_view bearer, const Bytes& reply) {
    if (fileTransfer_) fileTransfer_->fileTransferReply(bearer, reply);
}

}  // namespace tarvik
