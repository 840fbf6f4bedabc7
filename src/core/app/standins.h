#pragma once

// Stand-ins for parts that are built with their own subsystems: the application wires the real ones in
// their place as they land.

#include "mainwindow/composelink.h"
#include <optional>

namespace tarvik {

// Until the message link lands: typed messages are taken and never delivered, so the compose box stays
// locked until Cancel; there is no file transfer.
class StandInComposeLink : public ComposeLink {
public:
    std::optional<MessageId> queueTypedMessage(const std::string&) override { return ++last_; }
    void withdraw(MessageId) override {}
    bool fileTransferRunning() override { return false; }
    void endFileTransfer() override {}

private:
    MessageId last_ = 0;
};

}  // namespace tarvik
