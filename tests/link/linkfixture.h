#pragma once

// A Link with fake platform parts and a private program folder, for the link protocol's tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/settingsstore.h"
#include "link/link.h"
#include "core/waypoints.h"
#include "support/fakebearers.h"
#include "support/fakelink.h"
#include "support/fakes.h"

namespace tarvik::test {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-link-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

inline Bytes readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Everything a Link needs, in a program folder of its own. Several runs of the program are several
// LinkRig objects sharing one folder.
struct LinkRig {
    // connectServerParts false leaves the settings store, waypoint file and alerts unconnected.
    explicit LinkRig(const std::filesystem::path& folder, bool connectServerParts = true) {
        settings.appFolder = folder.string() + "/";
        settings.iniFile = settings.appFolder + "Tarvik.ini";
        link = std::make_unique<Link>(settings, time, random, log, waypoints, senders, window, positioning);
        senders.attach(*link);
        if (connectServerParts) link->connectServerMessages(store, waypointFile, alerts);
    }

    // The start-up steps that concern the link: link records, then the send state and the outbox.
    void start() {
        link->initLinks();
        link->sendStart();
    }

    std::filesystem::path outboxPath() const { return link->outboxPath(); }

    Settings settings;
    FakeClock clock;
    FixedZone zone{TimeZoneRecord{}};
    RecordingLog log;
    TimeHelpers time{clock, zone, log};
    FixedRandom random{0.5};
    WaypointTable waypoints;
    RecordingSenders senders{settings};
    RecordingWindow window;
    RecordingPositioning positioning;
    SettingsStore store{settings, log};
    FileWaypoints waypointFile{waypoints, settings, log};
    RecordingAlerts alerts;
    std::unique_ptr<Link> link;
};

// The message numbers of the entries in use, by index, for comparing whole tables.
inline std::vector<std::pair<int, std::int32_t>> usedEntries(const Link& link) {
    std::vector<std::pair<int, std::int32_t>> v;
    for (int i = 0; i < kMsgTableSize; ++i)
        if (link.msgTable[i].length > 0) v.emplace_back(i, link.msgTable[i].messageNumber);
    return v;
}

}  // namespace tarvik::test
