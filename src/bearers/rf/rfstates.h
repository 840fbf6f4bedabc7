#pragma once

#include <cstdint>

#include "link/linkrecord.h"

namespace tarvik {

// The RF radio's states (rfLink.state): it needs no set-up, so it is ready as soon as its port is open.
enum class RfState : std::int32_t {
    WaitForModem = num(BearerState::Start),
    Ready = num(BearerState::Ready),
};

}  // namespace tarvik
