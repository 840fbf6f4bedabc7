// Arbitrary server messages, one after another, to a fresh Link over a program folder in memory (its
// outbox, settings file, waypoint file and transparent receive file are MemoryFiles), from the
// current server (possibly as retries) or from the previous one. Each record of the input is a flags byte
// (bit 0: from the previous server, bit 1: retry), a length byte and that many message bytes.
//
// Checked after every message: the dispatch says what it did in the log line; only a pager text too short
// for its field is rejected; the previous server changes nothing but the current server addresses; the
// settings stay in their ranges and the waypoint table keeps its rules; every reply has its type and
// size, and the reply to a stored waypoint echoes the record; a shown or filed text is bytes of the
// message, never more.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "../support/fakebearers.h"
#include "../support/fakelink.h"
#include "../support/fakes.h"
#include "core/files.h"
#include "core/settingsstore.h"
#include "link/link.h"
#include "core/waypoints.h"

using namespace tarvik;

namespace {

// Stops the run on a broken rule, naming the line of the check.
[[noreturn]] void fail(int line) {
    std::fprintf(stderr, "dispatch_fuzz: check at line %d failed\n", line);
    std::abort();
}

bool contains(const Bytes& haystack, const std::string& needle) {
    const std::string bytes = toString(haystack);
    return bytes.find(needle) != std::string::npos;
}

void checkWaypoints(const WaypointTable& t) {
    if (t.wayPoints.empty() || t.count() > WaypointTable::kMaxWaypoints) fail(__LINE__);
    std::unordered_set<std::int32_t> ids;
    for (int i = 1; i <= t.count(); ++i)
        if (!ids.insert(t.wayPoints[static_cast<std::size_t>(i)].id).second) fail(__LINE__);
}

const MsgRecord* newest(const Link& link) {
    for (int i = 0; i < kStoreEntries; ++i)
        if (link.msgTable[i].length > 0 && link.msgTable[i].messageNumber == link.msgCounter)
            return &link.msgTable[i];
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFiles files;
    Settings settings;
    settings.appFolder = "/tarvik/";
    settings.iniFile = settings.appFolder + "Tarvik.ini";
    settings.rxFile = settings.appFolder + "data.in";
    clampSettings(settings);
    settings.ipAddress1 = settings.gsAddress1 = 127;
    settings.ipAddress4 = settings.gsAddress4 = 1;

    test::FakeClock clock;
    test::FixedZone zone(test::centralEurope());
    test::RecordingLog log;
    TimeHelpers time(clock, zone, log);
    test::FixedRandom random(0.5);
    WaypointTable table;
    test::RecordingSenders senders{settings};
    senders.open = false;
    test::RecordingWindow view;
    test::RecordingPositioning positioning;
    SettingsStore store(settings, log);
    store.useFiles(files);
    test::FileWaypoints waypointFile(table, settings, log, files);
    test::RecordingAlerts alerts;
    auto link = std::make_unique<Link>(settings, time, random, log, table, senders, view, positioning);
    link->useFiles(files);
    senders.attach(*link);
    link->connectServerMessages(store, waypointFile, alerts);
    link->initLinks();
    link->sendStart();

    std::size_t at = 0;
    for (int count = 0; at + 2 <= size && count < 64; ++count) {
        const std::uint8_t flags = data[at];
        const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
        const Bytes m(data + at + 2, data + at + 2 + n);
        at += 2 + n;
        const bool backup = flags & 0x01, retry = flags & 0x02;

        const int type = m.empty() ? -1 : m[0];
        // Copies for the checks that need them only (a Settings copy per message is most of a message's
        // cost here).
        std::optional<Settings> before;
        if (backup) before = settings;
        const int waypointsBefore = table.count();
        const std::size_t shownBefore = view.shown.size();
        const std::int32_t counterBefore = link->msgCounter;
        const std::size_t rxBefore = files.sizeOf(settings.rxFile);

        DispatchResult r;
        if (backup)
            link->backupDispatch(m, r);
        else
            link->dispatchMessage(m, retry, r);
        link->sendReply(r);

        if (r.logText.empty() || r.logText[0] != ' ') fail(__LINE__);
        const bool text = !backup && type >= 0 && (type & 0xC0) == 0x40;
        if (r.rejected != (text && (type & 0x02) && m.size() < 5)) fail(__LINE__);
        checkWaypoints(table);
        if (type == 32 && !backup) {
            Settings clamped = settings;
            clampSettings(clamped);
            if (!(clamped == settings)) fail(__LINE__);
        }

        if (backup) {
            Settings expected = *before;
            expected.ipAddress1 = settings.ipAddress1, expected.ipAddress2 = settings.ipAddress2;
            expected.ipAddress3 = settings.ipAddress3, expected.ipAddress4 = settings.ipAddress4;
            expected.gsAddress1 = settings.gsAddress1, expected.gsAddress2 = settings.gsAddress2;
            expected.gsAddress3 = settings.gsAddress3, expected.gsAddress4 = settings.gsAddress4;
            if (!(expected == settings)) fail(__LINE__);
            if (table.count() != waypointsBefore || view.shown.size() != shownBefore) fail(__LINE__);
            if (r.reply != DispatchResult::Reply::None && r.reply != DispatchResult::Reply::ServerIP)
                fail(__LINE__);
        }

        // The reply, if any, is the newest message of the store.
        if (r.reply == DispatchResult::Reply::None) {
            if (link->msgCounter != counterBefore) fail(__LINE__);
        } else {
            const MsgRecord* e = newest(*link);
            if (!e || link->msgCounter == counterBefore || e->fileOffset != -1) fail(__LINE__);
            std::size_t expectedSize = 0;
            int expectedType = 0;
            switch (r.reply) {
                case DispatchResult::Reply::Settings:
                    expectedType = 32, expectedSize = 55;
                    break;
                case DispatchResult::Reply::ServerIP:
                    expectedType = 36, expectedSize = 9;
                    break;
                case DispatchResult::Reply::Engine:
                    expectedType = 28, expectedSize = 24;
                    break;
                case DispatchResult::Reply::Canned:
                    expectedType = 4, expectedSize = 15;
                    break;
                case DispatchResult::Reply::Waypoint:
                    expectedType = 6, expectedSize = 15;
                    break;
                case DispatchResult::Reply::WaypointList:
                    expectedType = 8,
                    expectedSize = 1 + 2 * static_cast<std::size_t>(std::max(1, table.count()));
                    break;
                case DispatchResult::Reply::None:
                    break;
            }
            if (e->data.size() != expectedSize || e->data[0] != expectedType) fail(__LINE__);
            if (type == 6 && !backup && m.size() >= 15 && table.findWaypoint(m[1] | (m[2] << 8)) != 0 &&
                (m[11] | m[12]) != 0 && (m[13] | m[14]) != 0 &&
                !std::equal(m.begin() + 1, m.begin() + 15, e->data.begin() + 1))
                fail(__LINE__);
        }

        // Texts: shown once at most, as bytes of the message; a transparent one only goes to the file.
        const std::size_t rxAfter = files.sizeOf(settings.rxFile);
        if (!text || retry || r.rejected) {
            if (view.shown.size() != shownBefore || rxAfter != rxBefore) fail(__LINE__);
        } else if (type & 0x10) {
            if (view.shown.size() != shownBefore || rxAfter > rxBefore + m.size()) fail(__LINE__);
        } else if (view.shown.size() > shownBefore) {
            if (view.shown.size() != shownBefore + 1) fail(__LINE__);
            const auto& [sender, shownText] = view.shown.back();
            if (!contains(m, shownText)) fail(__LINE__);
            if (sender != "Server" && !contains(m, sender)) fail(__LINE__);
        }
    }
    return 0;
}
