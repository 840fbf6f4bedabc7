#pragma once

#include <string>
#include <vector>

#include "app/maintick.h"
#include "bearers/bearermodule.h"
#include "core/eventlog.h"
#include "core/settings.h"
#include "core/settingsstore.h"

namespace tarvik {

// What the start-up sequence asks of the platform and of the other subsystems, in the words of the
// procedures it calls. The application object implements it; tests record the calls.
class StartupHost {
public:
    virtual ~StartupHost() = default;

    // Hands a second start over to the running instance; true when this start is the second one.
    virtual bool handOverToRunningInstance() = 0;
    virtual std::string programFolder() = 0;
    virtual std::string environment(const std::string& name) = 0;
    virtual void resetPppEscapeMap() = 0;  // every control character escaped in LCP and IPCP frames

    virtual void showSplash() = 0;
    virtual void setSplashProgress(const std::string& text) = 0;
    virtual void createMainWindow() = 0;  // loads the main window without showing it (idempotent)
    virtual void setWaitCursor(bool on) = 0;

    virtual void loadWaypoints() = 0;
    virtual void initCRCTables() = 0;
    virtual void resetReportAge() = 0;
    virtual void loadMessageSound() = 0;
    virtual void initMap() = 0;
    virtual void initLinks() = 0;
    virtual void sendStart() = 0;
    virtual void InitHook() = 0;

    // The registered bearers: start-up reads each one's settings section and opens each one's port in
    // its open order (bearers/bearermodule.h), the GPS inputs among them.
    virtual const std::vector<BearerModule>& bearerModules() = 0;
    virtual void tryCOM2() = 0;    // serial GPS
    virtual void tryUDPGPS() = 0;  // GPS by UDP

    virtual void resetGPS(bool full) = 0;
    virtual bool gpsEmulationRunning() = 0;  // the test panel's emulation timer Timer6 runs
    virtual void showTestPanel() = 0;        // the main window red, the test panel shown
    virtual void chooseActive() = 0;
    virtual void closeSplash() = 0;
    virtual void showMainWindow() = 0;      // shows it, rebuilds the status list, repaints
    virtual void queueStartupReport() = 0;  // the start-up event report, kept in the outbox

    // A termination signal has asked the program to end (it arrives while a step waits in a message box):
    // no further step runs, and the caller of Main shuts down.
    virtual bool stopRequested() = 0;
};

// The start-up sequence: everything from the single-instance check to the start-up report, each step
// guarded on its own so that no failure stops the start-up; only a stop request ends it early.
class Startup : private SettingsReader {
public:
    Startup(Settings& settings, SettingsStore& store, EventLog& log, MainTick& tick, StartupHost& host)
        : settings_(settings), store_(store), log_(log), tick_(tick), host_(host) {}

    // Runs the sequence; false when this start handed over to a running instance and must end. A stop
    // requested meanwhile skips every later step (true is returned; the host knows of the stop).
    bool Main();

    static std::string startLine();

private:
    void step(auto&& fn);
    void readFirstGroup();
    void readSecondGroup();
    void readDeviceId();
    void readEmergencyGroup();
    void readBearerSections();
    void readBool(bool& var, const char* section, const char* key, bool def) override;
    void readInt(std::int32_t& var, const char* section, const char* key, std::int32_t def) override;
    void readInt(std::int16_t& var, const char* section, const char* key, std::int16_t def);
    void readStr(std::string& var, const char* section, const char* key, const std::string& def) override;
    void openPorts();

    Settings& settings_;
    SettingsStore& store_;
    EventLog& log_;
    MainTick& tick_;
    StartupHost& host_;
};

}  // namespace tarvik
