#pragma once

// What the bearers' status-list texts share.

#include <cstdint>
#include <string>

namespace tarvik {

inline std::string numberText(std::int64_t n) {
    return std::to_string(n);
}

// " (level/of)" after a signal text.
inline std::string signalLevelText(std::int32_t signal, int of) {
    return " (" + numberText(signal) + "/" + numberText(of) + ")";
}

}  // namespace tarvik
