#include "app/linkassembly.h"

namespace tarvik {

LinkAssembly::LinkAssembly(LinkAssemblyParts p)
    : positioningForLink(p.positioning),
      linkWindow(p.form),
      pager(p.ports.serComm2),
      link(p.settings, p.time, p.random, p.log, waypoints, pager, linkWindow, positioningForLink),
      fileWindow(p.form),
      fileTransfer({.link = link,
                    .fileTimer = fileTimer,
                    .time = p.time,
                    .log = p.log,
                    .window = linkWindow,
                    .compose = fileWindow,
                    .files = sendFiles}),
      composeLink(link, fileTransfer, p.positioning, p.form),
      waypointsForLink(waypoints, p.settings, p.log),
      alertsForLink(p.messageSound, p.screenWake),
      linkParser(link),
      internet(p.settings, p.log, p.time, winsock3, link.internetLink, linkWindow, linkParser),
      internetBearer(p.settings, internet),
      rfBearer(p.settings, p.ports.serComm3, linkWindow),
      satBearer(p.ports.serComm1, p.log, linkWindow),
      iridiumBearer(p.ports.serComm5),
      globalstar({p.settings, p.time, p.log, link, linkWindow, linkParser, p.ports.serComm4, timer4, timer11}),
      globalstarBearer(p.settings, globalstar.path),
      transparent({.settings = p.settings,
                   .link = link,
                   .files = txFiles,
                   .log = p.log,
                   .clock = p.time.clock(),
                   .fix = p.positioning.currentFix}) {
    link.connectServerMessages(p.store, waypointsForLink, alertsForLink);
    for (Bearer* b : {static_cast<Bearer*>(&internetBearer), static_cast<Bearer*>(&rfBearer),
                      static_cast<Bearer*>(&satBearer), static_cast<Bearer*>(&iridiumBearer),
                      static_cast<Bearer*>(&globalstarBearer)})
        link.addBearer(*b);
    transTimer.onTimeout = [this] { transparent.transTimer_Timer(); };
}

void LinkAssembly::attachWindow(Form1& form) {
    fileTimer.attach(form.fileTimer);
}

}  // namespace tarvik
