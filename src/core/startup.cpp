/*
 * Brings the program up in one fixed sequence: a check for a running instance, paths, settings,
 * windows, map, links, ports and the first report. Almost all the work is done by host_, while
 * this code decides the order and fills the shared Settings object that later steps read. Each
 * step is guarded separately, so a failure in one is logged and the next still runs. Steps must
 * therefore cope with what an earlier one failed to set up.
 */
#include "core/startup.h"

#include "core/guard.h"
#include "version.h"

namespace tarvik {

std::string Startup::startLine() {
    return std::string("<START> ") + kAppTitle + " Started (Ver " + std::to_string(kVersionMajor) + "." +
           std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision) + ")";
}

// Failures of the steps are all logged under the operation name "Main", whichever step raised
// them.
void Startup::step(auto&& fn) {
    guarded(log_, "Main", fn);
}

bool Startup::Main() {
    // Busy handling of calls into the map component: the map is an in-process component of ours, so
    // there is nothing to install.
    bool secondInstance = false;
    // If the check itself fails, the flag stays false and the program starts as the first
    // instance.
    step([&] { secondInstance = host_.handOverToRunningInstance(); });
    // Leaves before any setting, window or port is touched; false tells the caller that this
    // process has nothing to run.
    if (secondInstance) return false;

    step([&] {
        std::string folder = host_.programFolder();
        // Later paths are made by plain appending, so the slash must be there. An empty folder
        // becomes "/".
        if (folder.empty() || folder.back() != '/') folder += '/';
        settings_.appFolder = folder;
    });
    step([&] { host_.resetPppEscapeMap(); });
    // Needs appFolder from the step above, as do the data file paths in readFirstGroup.
    step([&] { settings_.iniFile = settings_.appFolder + kAppTitle + ".ini"; });
    step([&] { readFontSize(); });
    step([&] { host_.showSplash(); });
    // One step for both, so the start line is logged only if the main window could be created.
    step([&] {
        host_.createMainWindow();
        log_.addText1(startLine());
    });
    step([&] { readFirstGroup(); });
    step([&] {
        if (settings_.gpsActive) settings_.gpsUDPActive = false;  // the serial GPS wins
    });
    step([&] { readSecondGroup(); });
    step([&] { readDeviceId(); });
    step([&] { clampSettings(); });
    step([&] { readEmergencyGroup(); });
    step([&] { host_.setWaitCursor(true); });
    step([&] { host_.loadWaypoints(); });
    step([&] { host_.initCRCTables(); });
    // Takes the present time of day as the last tick, so the start-up steps before this one don't
    // count as time since a tick.
    step([&] {
        host_.resetReportAge();
        tick_.lastTick = tick_.time().clock().secondsSinceMidnight();
    });
    step([&] { host_.loadMessageSound(); });
    // The map is initialised either way; the setting only adds the progress text and sets the wait
    // cursor again afterwards.
    step([&] {
        if (settings_.useMapPoint) {
            host_.setSplashProgress("Loading and Updating Map...");
            host_.initMap();
            host_.setWaitCursor(true);
        } else {
            host_.initMap();
        }
    });
    step([&] { host_.initLinks(); });
    step([&] { host_.sendStart(); });
    step([&] { host_.setSplashProgress("Initializing Ports..."); });
    step([&] { host_.InitHook(); });
    // Not wrapped in step, because openPorts guards each opener itself: one port that fails to
    // open must not keep the others closed.
    openPorts();
    step([&] { host_.resetGPS(true); });
    step([&] { host_.chooseActive(); });
    step([&] { host_.closeSplash(); });
    step([&] { host_.showMainWindow(); });
    step([&] { host_.setWaitCursor(false); });
    step(
        [&] { log_.addText1("<INFO> Message history will be written to file '" + settings_.msgFile + "'"); });
    step([&] { log_.addText1("<BUFFER> Startup Event"); });
    step([&] { host_.queueStartupReport(); });
    // Also returned when single steps failed; only a handover to a running instance gives false.
    return true;
}

void Startup::openPorts() {
    // The two GPS openers share one status-bar panel: the opener of the source in use runs last.
    step([&] { host_.tryCOM(); });
    // This test and its opposite at the end make tryUDPGPS run exactly once: second when the
    // serial GPS is active, otherwise after all the others.
    if (settings_.gpsActive) step([&] { host_.tryUDPGPS(); });
    step([&] { host_.tryCOM2(); });
    step([&] { host_.tryCOM3(); });
    step([&] { host_.tryCOM4(); });
    step([&] { host_.tryCOM5(); });
    step([&] { host_.tryUDP(); });
    if (!settings_.gpsActive) step([&] { host_.tryUDPGPS(); });
}

// Until the settings store reads Tarvik.ini, every setting takes its built-in default.
void Startup::readFontSize() {
    settings_.fontSize = 10;
}

void Startup::readFirstGroup() {
    Settings& s = settings_;
    s.settingsPassword = "";
    s.pdtPort = 1;
    s.pdtSettings = "9600,n,8,1";
    s.iridiumPort = 1;
    s.iridiumSettings = "19200,n,8,1";
    s.rfPort = 1;
    s.rfSettings = "4800,n,8,1";
    s.gpsPort = 2;
    s.gpsDebug = false;
    s.gpsSettings = "4800,n,8,1";
    s.gpsUDPPort = 2000;
    s.gsPort = 1;
    s.gsSettings = "38400,n,8,1";
    s.rxFile = s.appFolder + "data.in";
    s.txFile = s.appFolder + "data.out";
    // Without the variable, the path keeps the literal "%APPDATA%", the form of reference that
    // expandEnv can replace.
    std::string appData = host_.environment("APPDATA");
    s.msgFile = (appData.empty() ? std::string("%APPDATA%") : appData) + "/tarvik_messages.txt";
    s.cdpdReceivePort = 4004;
    s.cdpdTransmitPort = 4004;
    s.ipAddress1 = s.gsAddress1 = 127;
    s.ipAddress2 = s.gsAddress2 = 0;
    s.ipAddress3 = s.gsAddress3 = 0;
    s.ipAddress4 = s.gsAddress4 = 1;
    s.ipCheck = 840;
    s.gsReceivePort = 3616;
    s.gsTransmitPort = 3615;
    s.gsPPPTimeout = 5;
    s.unitsKM = true;
    s.minSats = 3;
}

// Speeds are in tenths of km/h, so 400 is 40 km/h and overSpeed 1300 is 130 km/h. The distance,
// overspeed and waypoint flags are not assigned here and keep the value they had.
void Startup::readSecondGroup() {
    Settings& s = settings_;
    s.cityMinTime = 10;
    s.cityMaxTime = 3600;
    s.cityDist = 1000;
    s.highwayMinTime = 10;
    s.highwayMaxTime = 3600;
    s.highwayDist = 10000;
    s.cityThreshold = 400;
    s.highwayThreshold = 700;
    s.useCityTime = true;
    s.useHighwayTime = true;
    s.useStops = true;
    s.useStarts = true;
    s.overSpeed = 1300;
    s.overTime = 30;
    s.stopTime = 300;
    s.stopSpeed = 100;
    s.startTime = 10;
    s.goSpeed = 300;
    s.bufferTime = 3600;
    s.bufferEvents = 0;
    s.headTime = 10;
    s.headChange = 0;
}

void Startup::readDeviceId() {
    settings_.deviceID = 16777215;
}

void Startup::clampSettings() {}

void Startup::readEmergencyGroup() {
    Settings& s = settings_;
    s.inactivityTime = 60;
    // The maximum lies within kEmgMaxTimeLow to kEmgMaxTimeHigh and above the minimum of 5 seconds
    // set next.
    s.emgMaxTime = 30;
    s.emgMinTime = 5;
    s.emgDistance = 100;
    s.emgDelay = 5;
    s.sendPanic = true;
    s.sendInactivity = true;
    s.usePanicKey = true;
    s.panicKey = 7;
    s.usePanic = true;
    s.useTimeEmg = true;
    s.useDistEmg = true;
}

}  // namespace tarvik
