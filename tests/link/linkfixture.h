#pragma once

// A Link with fake platform parts and a private program folder, for the link protocol's tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "support/fakes.h"

namespace tarvik::test {

class RecordingSenders : public LinkSenders {
public:
    std::vector<std::pair<std::int32_t, Bytes>> sent;
    bool open = true;
    bool portOpen(std::int32_t) override { return open; }
    void sendSat(const Bytes& b) override { sent.emplace_back(bearer::Sat, b); }
    void sendInternet(const Bytes& b, bool) override { sent.emplace_back(bearer::Internet, b); }
    void sendRF(const Bytes& b) override { sent.emplace_back(bearer::RF, b); }
    void SendGlobalstar(const Bytes& b, const std::array<std::int16_t, 4>&, std::int32_t,
                        std::int32_t) override {
        sent.emplace_back(bearer::GS, b);
    }
    void sendIridiumMess(const Bytes& b) override { sent.emplace_back(bearer::Iridium, b); }
    bool gpsPortOpen() override { return false; }
    void writeGpsPort(const Bytes&) override {}
};

class RecordingWindow : public LinkWindow {
public:
    void setRX(bool, std::int32_t) override {}
    void setTX(bool, std::int32_t) override {}
    void addRichText(const std::string&, const std::string&) override {}
    bool blockAcknowledgements() override { return false; }
    std::string composeInFlight() override { return {}; }
    void unlockCompose() override {}
};

class RecordingPositioning : public LinkPositioning {
public:
    std::int16_t firstFixCount = 0;
    void setFirstFixCount(std::int16_t v) override { firstFixCount = v; }
};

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
    explicit LinkRig(const std::filesystem::path& folder) {
        settings.appFolder = folder.string() + "/";
        link = std::make_unique<Link>(settings, time, random, log, waypoints, senders, window, positioning);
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
    RecordingSenders senders;
    RecordingWindow window;
    RecordingPositioning positioning;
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
