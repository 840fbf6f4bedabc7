#include "app/linkassembly.h"

namespace tarvik {

LinkAssembly::LinkAssembly(LinkAssemblyParts p)
    : positioningForLink(p.positioning),
      linkWindow(p.form),
      bearers(p.ports, internet),
      link(p.settings, p.time, p.random, p.log, waypoints, bearers, linkWindow, positioningForLink),
      composeLink(link, p.positioning, p.form),
      waypointsForLink(waypoints, p.settings, p.log),
      alertsForLink(p.messageSound, p.screenWake),
      linkParser(link),
      internet(p.settings, p.log, p.time, winsock3, link.internetLink, linkWindow, linkParser) {
    link.connectServerMessages(p.store, waypointsForLink, alertsForLink);
}

}  // namespace tarvik
