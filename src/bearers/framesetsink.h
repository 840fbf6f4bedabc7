#pragma once

#include <string_view>

#include "core/bytes.h"

namespace tarvik {

// Where the bearer receivers hand what they unwrapped: the inbound parser's entry, with the bearer's
// name ("Sat", "Internet", "RF", "GS", "Iridium"); fromBackup for frame sets from the previous server.
class FrameSetSink {
public:
    virtual ~FrameSetSink() = default;
    virtual void parse(std::string_view bearer, const Bytes& data, bool fromBackup) = 0;
};

}  // namespace tarvik
