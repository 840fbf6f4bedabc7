#pragma once

#include <array>
#include <cstdint>

#include "bearers/globalstar/gsstates.h"
#include "core/bytes.h"
#include "core/settings.h"
#include "link/bearer.h"

namespace tarvik {

// The machine states from which the Globalstar modem can dial when something waits.
inline constexpr std::int32_t kGlobalstarDialStates[] = {num(GsState::MessageIndication),
                                                         num(GsState::Dialling),
                                                         num(GsState::Negotiating),
                                                         num(GsState::Online),
                                                         num(GsState::Idle),
                                                         num(GsState::CarrierLost)};

// The Globalstar modem (bearer::GS, serComm4) as the link protocol sees it: last in preference, chosen
// in any state it can dial from; takes a frame set only while its call is on line (state 21); a
// retransmission time-out of 3 s plus the frame set's time at 960 bytes/s, 1 s between sends; after three
// unanswered frame sets the call is hung up (state 22) and the bearer marked failed; probed by offering it
// again (only while something waits) after 300 s doubling up to 19200 s.
inline constexpr BearerProfile kGlobalstarProfile{
    .number = bearer::GS,
    .preference = 5,
    .logName = "Globalstar",
    .choice = ChoiceRule::OnDemand,
    .dialStates = kGlobalstarDialStates,
    .takesFrameSetsIn = num(GsState::Online),
    .retxBase = 3,
    .retxBytesPerSecond = 960,
    .minGap = 1,
    .failure = {.markFailed = true,
                .probeDelay = 300,
                .restart = true,
                .restartState = num(GsState::Terminating),
                .hangUp = true},
    .probe = {.kind = ProbeSchedule::Kind::Offer, .order = 1, .first = 300, .doublings = 7, .cap = 19200},
};

// The Globalstar data path: the frame set in a UDP datagram over IPv4 and PPP on the modem's call, to
// one server address and port pair.
class GlobalstarDataPath {
public:
    virtual ~GlobalstarDataPath() = default;
    // Whether the modem's port serComm4 is open.
    virtual bool portOpen() = 0;
    virtual void SendGlobalstar(const Bytes& frameSet, const std::array<std::int16_t, 4>& address,
                                std::int32_t sourcePort, std::int32_t destinationPort) = 0;
};

// The Globalstar bearer's sender: the frame set goes to the server ([GS] Address1..4, from ReceivePort to
// TransmitPort); a reply to a server-address message also goes to the previous server ([GS]
// PrevAddress1..4) when there is one (first octet not 0) and it differs from the server.
class GlobalstarBearer : public Bearer {
public:
    GlobalstarBearer(Settings& settings, GlobalstarDataPath& path)
        : Bearer(kGlobalstarProfile), settings_(settings), path_(path) {}
    bool portOpen() override { return path_.portOpen(); }
    void send(const Bytes& frameSet, bool alsoPrevious) override {
        const Settings& s = settings_;
        const std::array<std::int16_t, 4> server{s.gsAddress1, s.gsAddress2, s.gsAddress3, s.gsAddress4};
        const std::array<std::int16_t, 4> previous{s.gsPrevAddress1, s.gsPrevAddress2, s.gsPrevAddress3,
                                                   s.gsPrevAddress4};
        path_.SendGlobalstar(frameSet, server, s.gsReceivePort, s.gsTransmitPort);
        if (alsoPrevious && previous != server && previous[0] != 0)
            path_.SendGlobalstar(frameSet, previous, s.gsReceivePort, s.gsTransmitPort);
    }

private:
    Settings& settings_;
    GlobalstarDataPath& path_;
};

}  // namespace tarvik
