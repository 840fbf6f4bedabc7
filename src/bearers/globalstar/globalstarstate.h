#pragma once

#include <array>

#include "core/bytes.h"

namespace tarvik {

// What the Globalstar path holds for the whole run, ahead of its modem machine and PPP stack: the serial
// transmit buffer (bytes waiting for the modem's clear to send; emptied by the port opener after a
// successful open) and the PPP escape maps, one flag per control character 0..31, set = escaped.
struct GlobalstarState {
    Bytes gsTxBuffer;
    std::array<bool, 32> lcpAccm{};  // LCP and IPCP frames: every control character, set once at start-up
    std::array<bool, 32> ipAccm{};   // IP frames: from the peer's LCP request, per call

    // The start-up's step: every control character is escaped in LCP and IPCP frames.
    void resetPppEscapeMap() { lcpAccm.fill(true); }
};

}  // namespace tarvik
