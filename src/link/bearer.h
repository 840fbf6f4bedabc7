#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/bytes.h"
#include "link/linkrecord.h"

namespace tarvik {

// When a bearer may become the active bearer (chooseActive).
enum class ChoiceRule : std::uint8_t {
    Ready,       // ready state, usable and working
    Registered,  // ready state or beyond and usable; a failed link is reset by the bearer's machine instead
    OnDemand,    // usable and working in any of the states in which the machine can dial (Globalstar)
};

// What the link does when the active bearer left three frame sets unanswered.
struct FailureAction {
    bool markFailed = false;  // linkOk becomes Failed and the bearer is probed after probeDelay
    float probeDelay = 0;
    bool restart = false;  // the machine starts again from restartState, the device not usable meanwhile
    std::int32_t restartState = 0;
    bool hangUp = false;  // the call is hung up: no dial request, the transmit lamp off
};

// How a failed bearer is tried again. After each probe the next one waits (k: probes so far):
// inside a burst `shortBase + shortSpan × r`; after a burst, with j the burst's number,
// `first × 2^j + jitter × r` while j < doublings, else `cap + jitter × r` (r uniform in [0, 1)).
struct ProbeSchedule {
    enum class Kind : std::uint8_t {
        Never,  // the bearer recovers by itself
        Offer,  // no frame: the bearer is marked working again while something waits, so it dials
        Frame,  // the probe byte goes to the server while the bearer is ready, usable and failed
    };
    Kind kind = Kind::Never;
    std::int32_t order = 0;         // probes go from the lowest order up
    bool onlyWhileQueued = false;   // nothing is sent while nothing waits (the back-off steps on regardless)
    bool onlyWhilePortOpen = false;  // the probe byte goes only while the port is open
    std::int32_t restartEvery = 0;  // every n-th probe restarts the bearer's machine instead (0: never)
    std::int32_t burst = 1;         // probes per burst
    double shortBase = 0, shortSpan = 0;
    double first = 0;
    std::int32_t doublings = 0;
    double cap = 0;
    double jitter = 30;
};

// The link protocol's facts about one bearer: one row per bearer, given by the bearer's own folder.
struct BearerProfile {
    std::int32_t number = bearer::None;  // bearer::Sat ...; held by activeModem
    std::int32_t preference = 0;         // chooseActive takes the lowest usable one
    std::string_view logName;            // in "<TX> <logName> - Buffered Data" and "- Network Check"
    ChoiceRule choice = ChoiceRule::Ready;
    std::span<const std::int32_t> dialStates = {};  // OnDemand: the machine states it can dial from
    // The scheduler hands the bearer a frame set only in this machine state (0: in any state).
    std::int32_t takesFrameSetsIn = 0;
    // The retransmission time-out after a frame set with data: base + randomSpan × r + L / bytesPerSecond
    // (L the frame set's length; 0 bytesPerSecond: no length term).
    float retxBase = 0, retxRandomSpan = 0, retxBytesPerSecond = 0;
    float minGap = 1;  // least time between two sends
    FailureAction failure;
    ProbeSchedule probe;
};

// One bearer as the link protocol uses it: its row of facts, whether its port is open and its sender.
// Each bearer's folder implements one; the application hands the five to the Link.
class Bearer {
public:
    explicit Bearer(const BearerProfile& profile) : profile_(profile) {}
    virtual ~Bearer() = default;
    Bearer(const Bearer&) = delete;
    Bearer& operator=(const Bearer&) = delete;

    const BearerProfile& profile() const { return profile_; }
    std::int32_t number() const { return profile_.number; }
    // The name the bearer's receiver passes to the parser ("Sat", "Internet", "RF", "GS", "Iridium"); a
    // bearer numbered beyond those five gives its own.
    virtual std::string_view name() const { return bearerName(profile_.number); }

    // Whether the bearer's port or socket is open.
    virtual bool portOpen() = 0;
    // Sends a frame set (or the probe byte) to the server; `alsoPrevious`: the frame set answers a
    // server-address message, so it also goes to the previous server address where the bearer has one.
    virtual void send(const Bytes& frameSet, bool alsoPrevious) = 0;

private:
    const BearerProfile& profile_;
};

}  // namespace tarvik
