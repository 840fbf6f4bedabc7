#pragma once

#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "core/gpsfix.h"

namespace tarvik {

// Where position's reports and the emergency notices go: the link protocol's message store.
class ReportQueue {
public:
    virtual ~ReportQueue() = default;

    // Queues one message for the server (the store's formBlock): packet type, event code, the text after
    // the report fields, pager number, priority (0 most urgent .. 10), the fix it is stamped with, whether
    // it is also kept in the outbox file, and the text shown when it has been delivered. A message that
    // carries a valid fix sets the first-fix count to 11.
    virtual void formBlock(std::int32_t type, std::int32_t eventCode, const Bytes& text,
                           std::int32_t pagerNumber, std::int32_t priority, const GpsFix& fix, bool store,
                           const std::string& displayText) = 0;
};

}  // namespace tarvik
