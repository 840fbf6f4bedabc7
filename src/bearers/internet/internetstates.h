#pragma once

#include <cstdint>

#include "link/linkrecord.h"

namespace tarvik {

// The Internet bearer's states (internetLink.state): ready while its socket is bound.
enum class InternetState : std::int32_t {
    NotBound = num(BearerState::Start),
    Ready = num(BearerState::Ready),
};

}  // namespace tarvik
