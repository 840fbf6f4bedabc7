#include "bearers/globalstar/globalstarmodem.h"

namespace tarvik {

GlobalstarModem::GlobalstarModem(Parts p)
    : writer_(p.serComm4),
      events_(p.link, p.window),
      path({.globalstar = state,
            .flags = flags,
            .gsLink = p.link.gsLink,
            .settings = p.settings,
            .serComm4 = writer_,
            .timer4 = p.timer4,
            .clock = p.time.clock(),
            .log = p.log,
            .events = events_,
            .parser = p.parser}),
      machine({.link = p.link,
               .window = p.window,
               .path = path,
               .serComm4 = p.serComm4,
               .settings = p.settings,
               .time = p.time,
               .log = p.log}),
      receiver({.serComm4 = p.serComm4,
                .timer11 = p.timer11,
                .link = p.link,
                .window = p.window,
                .path = path,
                .time = p.time,
                .log = p.log}) {
    p.timer11.onTimeout = [this] { receiver.Timer11_Timer(); };
}

}  // namespace tarvik
