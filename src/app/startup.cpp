/*
 * Brings the program up as one fixed sequence of guarded steps, so a failure ends only the step it
 * happens in. Settings flow from the store into settings_ first, and the later steps for map,
 * ports and GPS act on them, so a key must be read before the step that uses it. Bearers join
 * through the host's module list: one pass reads their sections, a later one opens their ports.
 */
#include "app/startup.h"

#include <algorithm>

#include "core/deviceid.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "version.h"

namespace tarvik {

// Version numbers 3, 2 and 1 end the line with "Started (Ver 3.2.1)".
std::string Startup::startLine() {
    return std::string("<START> ") + kAppTitle + " Started (Ver " + std::to_string(kVersionMajor) + "." +
           std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision) + ")";
}

// A skipped or failed fn leaves its variables as they were, so callers initialise what they read
// afterwards. Steps may nest: an inner failure is caught there and the outer step goes on.
void Startup::step(auto&& fn) {
    if (host_.stopRequested()) return;
    guarded(log_, "Main", fn);
}

bool Startup::Main() {
    // Busy handling of calls into the map component: the map is an in-process component of ours, so
    // there is nothing to install.
    bool secondInstance = false;
    // The flag keeps its false when the check itself fails, so the program then starts normally.
    step([&] { secondInstance = host_.handOverToRunningInstance(); });
    if (secondInstance) return false;

    // Later paths are appended directly to appFolder, so it must end in a slash: "/opt/unit"
    // becomes "/opt/unit/". Testing empty() first matters because back() is undefined on an empty
    // string.
    step([&] {
        std::string folder = host_.programFolder();
        if (folder.empty() || folder.back() != '/') folder += '/';
        settings_.appFolder = folder;
    });
    step([&] { host_.resetPppEscapeMap(); });
    step([&] { settings_.iniFile = settings_.appFolder + kAppTitle + ".ini"; });
    readInt(settings_.fontSize, "GENERAL", "FontSize", 10);
    step([&] { host_.showSplash(); });
    // Both calls share one step: if the window cannot be created, the start line is not logged
    // either.
    step([&] {
        host_.createMainWindow();
        log_.addText1(startLine());
    });
    // Called without step() because each key inside brings its own guard and stop check.
    readFirstGroup();
    // Must follow the first group, which reads both flags. The choice is made in memory only, and
    // gpsActive later decides the opening order in openPorts().
    step([&] {
        if (settings_.gpsActive) settings_.gpsUDPActive = false;  // the serial GPS wins
    });
    readSecondGroup();
    step([&] { readDeviceId(); });
    step([&] { store_.clampSettings(); });
    readEmergencyGroup();
    readBearerSections();
    step([&] { host_.setWaitCursor(true); });
    step([&] { host_.loadWaypoints(); });
    step([&] { host_.initCRCTables(); });
    // Starts the one-second beat at the present time. Left at its initial 0, which is midnight, a
    // first tick at 08:00 would find itself 28800 seconds behind.
    step([&] {
        host_.resetReportAge();
        tick_.lastTick = tick_.time().clock().secondsSinceMidnight();
    });
    step([&] { host_.loadMessageSound(); });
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
    openPorts();
    step([&] { host_.resetGPS(true); });
    // This return leaves only the lambda; the start-up goes on.
    step([&] {
        if (!host_.gpsEmulationRunning()) return;
        log_.addText1("<DEBUG> GPS EMULATION IS ON!!!");
        host_.showTestPanel();
    });
    step([&] { host_.chooseActive(); });
    step([&] { host_.closeSplash(); });
    step([&] { host_.showMainWindow(); });
    step([&] { host_.setWaitCursor(false); });
    step(
        [&] { log_.addText1("<INFO> Message history will be written to file '" + settings_.msgFile + "'"); });
    step([&] { log_.addText1("<BUFFER> Startup Event"); });
    step([&] { host_.queueStartupReport(); });
    return true;
}

// Two passes over one sorted list leave a gap at openorder::Gps for the GPS inputs. With Sat (10)
// and RF (30) registered and the serial GPS active, the order is Sat, tryUDPGPS(), tryCOM2(), RF;
// otherwise it is Sat, tryCOM2(), RF, tryUDPGPS().
void Startup::openPorts() {
    std::vector<const BearerModule*> bearers;
    step([&] {
        // The pointers lead into the host's list, which must not grow or be rebuilt while they are
        // in use. Modules without an opener are left out, since calling an empty std::function
        // throws.
        for (const BearerModule& m : host_.bearerModules())
            if (m.open) bearers.push_back(&m);
        // Stable, so modules with equal openOrder open in the order they were registered.
        std::stable_sort(bearers.begin(), bearers.end(), [](const BearerModule* a, const BearerModule* b) {
            return a->openOrder < b->openOrder;
        });
    });
    auto openBearers = [&](auto&& inRange) {
        // One step per bearer, so a port that fails to open does not keep the next from being
        // tried.
        for (const BearerModule* m : bearers)
            if (inRange(m->openOrder)) step([&] { m->open(); });
    };
    // The two GPS openers share one status-bar panel: the opener of the source in use runs last.
    openBearers([](std::int32_t order) { return order < openorder::Gps; });
    if (settings_.gpsActive) step([&] { host_.tryUDPGPS(); });
    step([&] { host_.tryCOM2(); });
    // The two conditions are exact complements, so no module is opened twice or missed; one at
    // exactly Gps opens here, after the serial receiver.
    openBearers([](std::int32_t order) { return order >= openorder::Gps; });
    if (!settings_.gpsActive) step([&] { host_.tryUDPGPS(); });
}

// Each registered bearer's own settings section, key by key as the groups above are read.
void Startup::readBearerSections() {
    std::vector<const BearerModule*> bearers;
    step([&] {
        for (const BearerModule& m : host_.bearerModules())
            if (m.readSettings) bearers.push_back(&m);
    });
    // Passing *this sends a module's keys through the guarded read functions below, so a bad key
    // fails alone; the outer step catches whatever else the module throws.
    for (const BearerModule* m : bearers)
        step([&] { m->readSettings(*this); });
}

// Each key is read on its own guard: a value that does not fit its variable fails only that key, which is
// logged "<ERROR> Main (Overflow)" and keeps the value it had.
void Startup::readBool(bool& var, const char* section, const char* key, bool def) {
    step([&] { var = store_.GetSettingBool(section, key, def); });
}

void Startup::readInt(std::int32_t& var, const char* section, const char* key, std::int32_t def) {
    step([&] { var = store_.GetSettingInt(section, key, def); });
}

void Startup::readInt(std::int16_t& var, const char* section, const char* key, std::int16_t def) {
    // The narrowing belongs inside the step: 40000 exceeds the 16-bit limit of 32767, and the
    // failure must come before the assignment. The variable's type selects this overload, which
    // SettingsReader does not declare, so bearer modules cannot reach it.
    step([&] { var = toInt16(store_.GetSettingInt(section, key, def)); });
}

void Startup::readStr(std::string& var, const char* section, const char* key, const std::string& def) {
    step([&] { var = store_.GetSettingStr(section, key, def); });
}

void Startup::readFirstGroup() {
    Settings& s = settings_;
    readStr(s.settingsPassword, "GENERAL", "Settings", "");
    readInt(s.pdtPort, "PDT", "Port", 1);
    readStr(s.pdtSettings, "PDT", "Settings", "9600,n,8,1");
    readInt(s.iridiumPort, "IRIDIUM", "Port", 1);
    readStr(s.iridiumSettings, "IRIDIUM", "Settings", "19200,n,8,1");
    readInt(s.rfPort, "RF", "Port", 1);
    readStr(s.rfSettings, "RF", "Settings", "4800,n,8,1");
    readInt(s.gpsPort, "GPS", "Port", 2);
    readBool(s.gpsDebug, "GPS", "debug", false);
    readStr(s.gpsSettings, "GPS", "Settings", "4800,n,8,1");
    readInt(s.gpsUDPPort, "GPS", "UDPPort", 2000);
    readInt(s.gsPort, "GS", "Port", 1);
    readStr(s.gsSettings, "GS", "Settings", "38400,n,8,1");
    // Relies on the trailing slash of appFolder: "/opt/unit/" gives "/opt/unit/data.in".
    readStr(s.rxFile, "GENERAL", "RXFile", s.appFolder + "data.in");
    readStr(s.txFile, "GENERAL", "TXFile", s.appFolder + "data.out");
    // Only the built-in default is expanded, never a value from the file.
    step([&] {
        // With APPDATA at "/data" the default is "/data/tarvik_messages.txt". A result that does
        // not begin with a slash leaves msgFileDefault empty, yet msgFile is still offered that
        // text as its default.
        std::string def = expandEnv("%APPDATA%/tarvik_messages.txt",
                                    [&](const std::string& name) { return host_.environment(name); });
        // Only a data folder that was found may be made; an unexpanded default names none.
        s.msgFileDefault = def.starts_with('/') ? def : std::string();
        s.msgFile = store_.GetSettingStr("GENERAL", "MsgFile", def);
    });
    readInt(s.cdpdReceivePort, "CDPD", "ReceivePort", 4004);
    readInt(s.cdpdTransmitPort, "CDPD", "TransmitPort", 4004);
    // An unconfigured unit talks to its own machine only.
    readInt(s.ipAddress1, "IP", "Address1", 127);
    readInt(s.ipAddress2, "IP", "Address2", 0);
    readInt(s.ipAddress3, "IP", "Address3", 0);
    readInt(s.ipAddress4, "IP", "Address4", 1);
    readInt(s.gsAddress1, "IP", "GSAddress1", 127);
    readInt(s.gsAddress2, "IP", "GSAddress2", 0);
    readInt(s.gsAddress3, "IP", "GSAddress3", 0);
    readInt(s.gsAddress4, "IP", "GSAddress4", 1);
    readInt(s.prevAddress1, "IP", "PrevAddress1", 0);
    readInt(s.prevAddress2, "IP", "PrevAddress2", 0);
    readInt(s.prevAddress3, "IP", "PrevAddress3", 0);
    readInt(s.prevAddress4, "IP", "PrevAddress4", 0);
    readInt(s.gsPrevAddress1, "IP", "GSPrevAddress1", 0);
    readInt(s.gsPrevAddress2, "IP", "GSPrevAddress2", 0);
    readInt(s.gsPrevAddress3, "IP", "GSPrevAddress3", 0);
    readInt(s.gsPrevAddress4, "IP", "GSPrevAddress4", 0);
    readInt(s.ipCheck, "IP", "Check", 840);
    readInt(s.gsReceivePort, "GS", "ReceivePort", 3616);
    readInt(s.gsTransmitPort, "GS", "TransmitPort", 3615);
    readInt(s.gsPPPTimeout, "GS", "PPPTimeout", 5);
    readBool(s.unitsKM, "GENERAL", "UnitsKM", true);
    readInt(s.minSats, "GENERAL", "MinSats", 3);
    readBool(s.pdtActive, "PDT", "Active", false);
    readBool(s.iridiumActive, "IRIDIUM", "Active", false);
    readBool(s.rfActive, "RF", "Active", false);
    readBool(s.gpsActive, "GPS", "Active", false);
    readBool(s.gpsUDPActive, "GPS", "UDPActive", false);
}

void Startup::readSecondGroup() {
    Settings& s = settings_;
    readBool(s.cdpdActive, "CDPD", "Active", false);
    readBool(s.cdpdPacketize, "CDPD", "Packetize", false);
    readBool(s.gsActive, "GS", "Active", false);
    readBool(s.useMapPoint, "MAPS", "UseMapPoint", false);
    readInt(s.cityMinTime, "REPORTING", "CityMinTime", 10);
    readInt(s.cityMaxTime, "REPORTING", "CityMaxTime", 3600);
    readInt(s.cityDist, "REPORTING", "CityDist", 1000);
    readInt(s.highwayMinTime, "REPORTING", "HighwayMinTime", 10);
    readInt(s.highwayMaxTime, "REPORTING", "HighwayMaxTime", 3600);
    readInt(s.highwayDist, "REPORTING", "HighwayDist", 10000);
    readInt(s.cityThreshold, "REPORTING", "CityThreshold", 400);
    readInt(s.highwayThreshold, "REPORTING", "HighwayThreshold", 700);
    readBool(s.useCityTime, "REPORTING", "UseCityTime", true);
    readBool(s.useHighwayTime, "REPORTING", "UseHighwayTime", true);
    readBool(s.useCityDistance, "REPORTING", "UseCityDistance", false);
    readBool(s.useHighwayDistance, "REPORTING", "UseHighwayDistance", false);
    readBool(s.useOverspeed, "REPORTING", "UseOverspeed", false);
    readBool(s.useStops, "REPORTING", "UseStops", true);
    readBool(s.useStarts, "REPORTING", "UseStarts", true);
    readBool(s.useWaypoints, "REPORTING", "UseWaypoints", false);
    readInt(s.overSpeed, "REPORTING", "OverSpeed", 1300);
    readInt(s.overTime, "REPORTING", "OverTime", 30);
    readInt(s.stopTime, "REPORTING", "StopTime", 300);
    readInt(s.stopSpeed, "REPORTING", "StopSpeed", 100);
    readInt(s.startTime, "REPORTING", "StartTime", 10);
    readInt(s.goSpeed, "REPORTING", "GoSpeed", 300);
    readInt(s.bufferTime, "REPORTING", "Buffer", 3600);
    readInt(s.bufferEvents, "REPORTING", "BufferEvents", 0);
    readInt(s.headTime, "REPORTING", "HeadTime", 10);
    readInt(s.headChange, "REPORTING", "HeadChange", 0);
}

void Startup::readDeviceId() {
    std::int32_t id = strtoID(store_.GetSettingStr("GENERAL", "DeviceID", "255.255.255"));
    // An ID that strtoID() answers with -1 ends up the same as a missing entry. Only settings_
    // changes; the stored text stays as it is.
    settings_.deviceID = id == -1 ? strtoID("255.255.255") : id;
}

void Startup::readEmergencyGroup() {
    Settings& s = settings_;
    readInt(s.inactivityTime, "EMERGENCY", "InactivityTime", 60);
    readInt(s.emgMaxTime, "EMERGENCY", "MaxTime", 30);
    // Main() has already called clampSettings() when this group is read, so the limits are applied
    // here. A separate step means that a value kept after a failed read is bounded too.
    step([&] { s.emgMaxTime = std::clamp(s.emgMaxTime, kEmgMaxTimeLow, kEmgMaxTimeHigh); });
    readInt(s.emgMinTime, "EMERGENCY", "MinTime", 5);
    readInt(s.emgDistance, "EMERGENCY", "Distance", 100);
    readInt(s.emgDelay, "EMERGENCY", "Delay", 5);
    readBool(s.sendPanic, "EMERGENCY", "SendPanic", true);
    readBool(s.sendInactivity, "EMERGENCY", "SendInactivity", true);
    readBool(s.usePanicKey, "EMERGENCY", "UsePanicKey", true);
    readInt(s.panicKey, "EMERGENCY", "Key", 7);
    readBool(s.usePanic, "EMERGENCY", "UsePanic", true);
    readBool(s.useTimeEmg, "EMERGENCY", "UseTimeEmg", true);
    readBool(s.useDistEmg, "EMERGENCY", "UseDistEmg", true);
}

}  // namespace tarvik
