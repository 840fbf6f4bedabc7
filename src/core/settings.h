#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// Every value of the settings file (Tarvik.ini) while the program runs, named after its key. The defaults
// here are the values before the file is read (a 16-bit key whose value does not fit keeps 0); the start-up
// sequence gives each key its own default when it reads the file (see core/settingsstore.h). The [WINDOW]
// keys belong to the main window.
struct Settings {
    // Where the program lives: its folder (with a trailing "/") and the settings file in it.
    std::string appFolder;
    std::string iniFile;

    // [GENERAL]
    std::int32_t fontSize = 0;
    std::string settingsPassword;
    std::string rxFile;
    std::string txFile;
    std::string msgFile;
    std::string msgFileDefault;  // the built-in default of msgFile: its folder is made when missing
    bool unitsKM = false;
    std::int32_t minSats = 0;
    std::int32_t deviceID = 0;

    // [PDT] satellite terminal
    std::int16_t pdtPort = 0;
    std::string pdtSettings;
    bool pdtActive = false;

    // [IRIDIUM]
    std::int16_t iridiumPort = 0;
    std::string iridiumSettings;
    bool iridiumActive = false;

    // [RF]
    std::int16_t rfPort = 0;
    std::string rfSettings;
    bool rfActive = false;

    // [GS] Globalstar
    std::int16_t gsPort = 0;
    std::string gsSettings;
    std::int32_t gsReceivePort = 0;
    std::int32_t gsTransmitPort = 0;
    std::int32_t gsPPPTimeout = 0;
    bool gsActive = false;

    // [GPS]
    std::int16_t gpsPort = 0;
    bool gpsDebug = false;
    std::string gpsSettings;
    std::int32_t gpsUDPPort = 0;  // 32 bits: every port 1 to 65535
    bool gpsActive = false;
    bool gpsUDPActive = false;

    // [CDPD] Internet bearer
    std::int32_t cdpdReceivePort = 0;
    std::int32_t cdpdTransmitPort = 0;
    bool cdpdActive = false;
    bool cdpdPacketize = false;

    // [IP] server addresses, one octet per key
    std::int16_t ipAddress1 = 0, ipAddress2 = 0, ipAddress3 = 0, ipAddress4 = 0;
    std::int16_t gsAddress1 = 0, gsAddress2 = 0, gsAddress3 = 0, gsAddress4 = 0;
    std::int16_t prevAddress1 = 0, prevAddress2 = 0, prevAddress3 = 0, prevAddress4 = 0;
    std::int16_t gsPrevAddress1 = 0, gsPrevAddress2 = 0, gsPrevAddress3 = 0, gsPrevAddress4 = 0;
    std::int32_t ipCheck = 0;

    // [MAPS]
    bool useMapPoint = false;

    // [REPORTING] speeds in tenths of km/h, distances in metres, times in seconds
    std::int32_t cityMinTime = 0;
    std::int32_t cityMaxTime = 0;
    std::int32_t cityDist = 0;
    std::int32_t highwayMinTime = 0;
    std::int32_t highwayMaxTime = 0;
    std::int32_t highwayDist = 0;
    std::int32_t cityThreshold = 0;
    std::int32_t highwayThreshold = 0;
    bool useCityTime = false;
    bool useHighwayTime = false;
    bool useCityDistance = false;
    bool useHighwayDistance = false;
    bool useOverspeed = false;
    bool useStops = false;
    bool useStarts = false;
    bool useWaypoints = false;
    std::int32_t overSpeed = 0;
    std::int32_t overTime = 0;
    std::int32_t stopTime = 0;
    std::int32_t stopSpeed = 0;
    std::int32_t startTime = 0;
    std::int32_t goSpeed = 0;
    std::int32_t bufferTime = 0;
    std::int32_t bufferEvents = 0;
    std::int32_t headTime = 0;
    std::int32_t headChange = 0;

    // [EMERGENCY] read after the clamp, never clamped
    std::int32_t inactivityTime = 0;
    std::int32_t emgMaxTime = 0;
    std::int32_t emgMinTime = 0;
    std::int32_t emgDistance = 0;
    std::int32_t emgDelay = 0;
    bool sendPanic = false;
    bool sendInactivity = false;
    bool usePanicKey = false;
    std::int32_t panicKey = 0;
    bool usePanic = false;
    bool useTimeEmg = false;
    bool useDistEmg = false;

    bool operator==(const Settings&) const = default;
};

}  // namespace tarvik
