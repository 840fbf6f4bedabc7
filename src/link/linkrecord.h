#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace tarvik {

// Bearer numbers, as held by activeModem.
namespace bearer {
inline constexpr std::int32_t None = 0;
inline constexpr std::int32_t Sat = 1;       // satellite data terminal, serComm1
inline constexpr std::int32_t Internet = 2;  // UDP socket Winsock3
inline constexpr std::int32_t RF = 3;        // RF data radio, serComm3
inline constexpr std::int32_t GS = 4;        // Globalstar modem with PPP, IPv4 and UDP, serComm4
inline constexpr std::int32_t Iridium = 5;   // Iridium short-burst-data modem, serComm5
}  // namespace bearer

// The name a bearer's receiver passes to the inbound parser ("Sat", "Internet", "RF", "GS", "Iridium");
// empty for 0 and unknown numbers.
constexpr std::string_view bearerName(std::int32_t b) {
    switch (b) {
        case bearer::Sat:
            return "Sat";
        case bearer::Internet:
            return "Internet";
        case bearer::RF:
            return "RF";
        case bearer::GS:
            return "GS";
        case bearer::Iridium:
            return "Iridium";
        default:
            return "";
    }
}

// Whether the server answers on a bearer (LinkRecord::linkOk).
enum class LinkOk : std::int32_t {
    Working = 1,
    Failed = 2,  // the server stopped answering: three frame sets unanswered, or the bearer gave up
};

// The machine states every bearer has; each bearer's folder names the rest of its machine's states
// (SatState, IridiumState, GlobalstarState, RfState, InternetState) with these numbers among them.
enum class BearerState : std::int32_t {
    Start = 0,   // where the bearer's opener puts its machine when the port opens
    Ready = 23,  // ready to carry traffic
};

// The number a named state or linkOk value has in the link record.
template <class E>
requires std::is_enum_v<E>
constexpr std::int32_t num(E e) {
    return static_cast<std::int32_t>(e);
}

// The state of one bearer, shared by its opener, receiver and modem machine, the inbound parser, the
// transmit scheduler, the status list and the reporting rules. Times of day are seconds since midnight on
// the stamp clock, always compared through elapsedSeconds.
struct LinkRecord {
    std::int32_t state = 0;          // the bearer machine's state (BearerState and the bearer's own)
    std::int32_t available = 0;      // 1 = network or device usable now
    std::int32_t linkOk = 0;         // a LinkOk: 1 = working, 2 = failed (the server stopped answering)
    std::int32_t retries = 0;        // retry count of the current modem step or poll
    std::int32_t cmdRetries = 0;     // Iridium: command time-outs
    std::int32_t okSeen = 0;         // the modem answered OK (Iridium: count)
    std::int32_t errorSeen = 0;      // the modem answered ERROR (Iridium: count)
    std::int32_t result = 0;         // result code of the last dial or short-burst command
    bool awaiting = false;           // a modem command awaits its answer
    std::int32_t signal = 0;         // Sat 0-3, Iridium 0-5, Globalstar the modem's value
    std::int32_t antennaFault = 0;   // Iridium: 1 while the modem reports an antenna fault
    bool changed = false;            // the bearer's status row must be redrawn
    float retxTimeout = 0;           // retransmission time-out, seconds
    float minGap = 0;                // least time between two sends of the scheduler, seconds
    float lastDataSend = 0;          // last frame set with data frames
    float lastSend = 0;              // last frame set of any kind from the scheduler
    std::int32_t unanswered = 0;     // frame sets handed over since anything was received on the bearer
    std::int32_t statusCode = 0;     // Sat terminal status 1-7, Iridium registration or message status
    std::int32_t serviceStatus = 0;  // Sat sync flag, Globalstar bit set, Iridium service indicator
    float commandTime = 0;           // when the current modem command was sent or last answered
    std::int32_t callReason = 0;     // Globalstar: 1 while the call must stay up for the server
    std::int32_t connectCount = 0;   // Globalstar: calls that connected since the last server frame
    float lastRx = 0;                // Globalstar: last data on the call
    float lastKeepAlive = 0;         // last traffic in either direction
    float lastOnline = 0;            // Globalstar: last machine tick with the call up
    float connectTime = 0;           // Globalstar: when the call connected
    std::int32_t probeCount = 0;     // probes since the bearer failed: the step of the back-off
    float probeDelay = 0;            // seconds after lastProbe before the next probe
    float lastProbe = 0;             // last probe; also stamped by data sends and receptions
    bool dialRequest = false;        // Globalstar: asked to dial; Iridium: a message waits at the gateway
    bool mtWaiting = false;          // Iridium: a received message waits in the modem
    float onlineSince = 0;           // Globalstar: when the call last came up or its carrier returned
    float onlineSeconds = 0;         // Globalstar: seconds the call had been up when the carrier was lost

    // Whether the machine is in the named state (a BearerState or the bearer's own state enum).
    template <class State>
    requires std::is_enum_v<State>
    bool in(State s) const { return state == num(s); }
    template <class State>
    requires std::is_enum_v<State>
    void enter(State s) { state = num(s); }
    bool is(LinkOk v) const { return linkOk == num(v); }
    void set(LinkOk v) { linkOk = num(v); }
};

}  // namespace tarvik
