#pragma once

#include "core/bytes.h"
#include "core/settings.h"
#include "link/bearer.h"

namespace tarvik {

// The Internet bearer (bearer::Internet, UDP socket Winsock3) as the link protocol sees it: second in
// preference; 15 s retransmission time-out and 1 s between sends; after three unanswered frame sets it is
// marked failed; probed (while its socket is bound) in threes, 5 to 10 s apart, the wait after each three
// starting at 30 s and doubling up to 480 s.
inline constexpr BearerProfile kInternetProfile{
    .number = bearer::Internet,
    .preference = 2,
    .logName = "Internet",
    .choice = ChoiceRule::Ready,
    .retxBase = 15,
    .minGap = 1,
    .failure = {.markFailed = true, .probeDelay = 60},
    .probe = {.kind = ProbeSchedule::Kind::Frame,
              .order = 2,
              .onlyWhilePortOpen = true,
              .burst = 3,
              .shortBase = 5,
              .shortSpan = 5,
              .first = 30,
              .doublings = 5,
              .cap = 480},
};

// What the Internet bearer's socket side offers the link side.
class InternetSender {
public:
    virtual ~InternetSender() = default;
    // Whether Winsock3 is bound.
    virtual bool socketBound() = 0;
    // `both`: also to the previous server, where it differs from the server.
    virtual void sendInternet(const Bytes& data, bool both) = 0;
};

// The Internet bearer's link side: a reply to a server-address message also goes to the previous server
// when one is set ([IP] PrevAddress1 not 0).
class InternetLinkBearer : public Bearer {
public:
    InternetLinkBearer(Settings& settings, InternetSender& sender)
        : Bearer(kInternetProfile), settings_(settings), sender_(sender) {}
    bool portOpen() override { return sender_.socketBound(); }
    void send(const Bytes& frameSet, bool alsoPrevious) override {
        sender_.sendInternet(frameSet, alsoPrevious && settings_.prevAddress1 != 0);
    }

private:
    Settings& settings_;
    InternetSender& sender_;
};

}  // namespace tarvik
