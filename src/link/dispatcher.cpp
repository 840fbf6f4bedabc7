// The server's messages to the unit: the table of message types, what each one changes (settings, server
// addresses, waypoints, the poll flag) and the replies the unit queues for them. Text messages are in
// textmessage.cpp.
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/guard.h"
#include "core/numbers.h"
#include "link/link.h"
#include "version.h"

namespace tarvik {
namespace {

// Server-to-unit packet types handled here (64 to 127 are text messages).
namespace servertype {
inline constexpr int SetOutputs = 1;
inline constexpr int Poll = 2;
inline constexpr int InternalMessage = 4;
inline constexpr int InternalMessageRequest = 5;
inline constexpr int Waypoint = 6;
inline constexpr int WaypointRequest = 7;
inline constexpr int WaypointListRequest = 9;
inline constexpr int FrameReset = 10;
inline constexpr int EngineSettings = 28;
inline constexpr int EngineSettingsRequest = 29;
inline constexpr int Settings = 32;
inline constexpr int SettingsRequest = 33;
inline constexpr int ServerIpSettings = 36;
inline constexpr int ServerIpRequest = 37;
}  // namespace servertype

// Unit-to-server reply types.
namespace replytype {
inline constexpr int CannedMessage = 4;
inline constexpr int Waypoint = 6;
inline constexpr int EngineSettings = 28;
inline constexpr int Settings = 32;
}  // namespace replytype

bool isTextMessage(int type) {
    return (type & 0xC0) == 0x40;
}

// Little-endian fields of a message, `at` counted from 0 at the type byte.
std::int32_t get16(const Bytes& m, std::size_t at) {
    return m.at(at) | (m.at(at + 1) << 8);
}
std::uint32_t get32(const Bytes& m, std::size_t at) {
    return static_cast<std::uint32_t>(get16(m, at)) | (static_cast<std::uint32_t>(get16(m, at + 2)) << 16);
}

void put8(Bytes& out, std::int32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}
void put16(Bytes& out, std::int32_t v) {
    put8(out, v);
    put8(out, v / 256);
}
void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A coordinate of the waypoint record: (degrees + offset) in 1/10000 degree, rounded half to even, as an
// unsigned 32-bit number. Values that do not fit fail with Overflow.
std::uint32_t scaledCoordinate(double degrees, double offset) {
    const double v = roundHalfEven((degrees + offset) * 10000.0);
    if (!std::isfinite(v) || v < 0.0 || v > 4294967295.0) throw Overflow();
    return static_cast<std::uint32_t>(v);
}

// The replies are not reports: their types select no report field, so no position goes into them.
const GpsFix kNoPosition{};

}  // namespace

// ---- dispatch ------------------------------------------------------------------------------------------

void Link::dispatchMessage(const Bytes& message, bool retry, DispatchResult& out) {
    guarded(log_, "parse", [&] {
        using Reply = DispatchResult::Reply;
        if (message.empty()) {
            // A complete message always has its type byte; nothing can be done without one.
            out.logText += " Invalid Length";
            return;
        }
        const int type = message[0];
        const std::size_t n = message.size();
        auto say = [&](const char* text) { out.logText += text; };
        auto lengthOk = [&](std::size_t needed) {
            if (n >= needed) return true;
            say(" Invalid Length");
            return false;
        };
        auto reply = [&](Reply r, std::int32_t arg = 0) {
            out.reply = r;
            out.replyArg = arg;
        };
        // A failing apply rule is logged and the reply is still asked for.
        auto apply = [&](auto&& rule) { guarded(log_, "parse", rule); };

        if (isTextMessage(type)) {
            receiveText(message, retry, out);
            return;
        }
        switch (type) {
            case servertype::SetOutputs:
                say(" Set Outputs - not supported");
                pollRequest = true;
                break;
            case servertype::Poll:
                say(" Poll");
                pollRequest = true;
                break;
            case servertype::InternalMessage:
            case servertype::InternalMessageRequest:
                say(type == servertype::InternalMessage ? " Internal Message - not supported"
                                                        : " Internal Message Request - not supported");
                if (lengthOk(2)) reply(Reply::Canned, message[1]);
                break;
            case servertype::Waypoint:
                say(" Waypoint");
                if (!lengthOk(15)) break;
                apply([&] { applyWaypoint(message); });
                reply(Reply::Waypoint, get16(message, 1));
                break;
            case servertype::WaypointRequest:
                say(" Waypoint Request");
                if (lengthOk(3)) reply(Reply::Waypoint, get16(message, 1));
                break;
            case servertype::WaypointListRequest:
                say(" Waypoint List Request");
                reply(Reply::WaypointList);
                break;
            case servertype::FrameReset:
                say(" Frame Reset");
                break;
            case servertype::EngineSettings:
                say(" Engine Settings - not supported");
                reply(Reply::Engine);
                break;
            case servertype::EngineSettingsRequest:
                say(" Engine Settings Request - not supported");
                reply(Reply::Engine);
                break;
            case servertype::Settings:
                say(" Settings");
                if (!lengthOk(18)) break;
                apply([&] { applySettings(message); });
                reply(Reply::Settings);
                break;
            case servertype::SettingsRequest:
                say(" Settings Request");
                reply(Reply::Settings);
                break;
            case servertype::ServerIpSettings:
                say(" Server IP Settings");
                if (n < 5) break;  // too short to act on, but not logged as a length failure
                apply([&] { applyServerAddresses(message, true); });
                reply(Reply::ServerIP);
                break;
            case servertype::ServerIpRequest:
                say(" Server IP Request");
                reply(Reply::ServerIP);
                break;
            default:
                out.logText += " Unknown Packet Type (" + std::to_string(type) + ")";
                break;
        }
    });
}

void Link::backupDispatch(const Bytes& message, DispatchResult& out) {
    guarded(log_, "parse", [&] {
        if (message.empty()) {
            out.logText += " Invalid Length";
            return;
        }
        const int type = message[0];
        switch (type) {
            case servertype::ServerIpRequest:
                out.logText += " Server IP Request (From Backup)";
                out.reply = DispatchResult::Reply::ServerIP;
                break;
            case servertype::ServerIpSettings:
                out.logText += " Server IP Settings (From Backup)";
                if (message.size() < 5) break;
                guarded(log_, "parse", [&] { applyServerAddresses(message, false); });
                out.reply = DispatchResult::Reply::ServerIP;
                break;
            default:
                out.logText += " Unknown Packet " + std::to_string(type) + " (From Backup)";
                break;
        }
    });
}

void Link::sendReply(const DispatchResult& result) {
    using Reply = DispatchResult::Reply;
    switch (result.reply) {
        case Reply::None:
            break;
        case Reply::Settings:
            sendSettings();
            break;
        case Reply::ServerIP:
            sendServerIP();
            break;
        case Reply::Engine:
            sendEngine();
            break;
        case Reply::Canned:
            sendCanned(result.replyArg);
            break;
        case Reply::WaypointList:
            sendWaypointList();
            break;
        case Reply::Waypoint:
            sendWaypoint(result.replyArg);
            break;
    }
}

SettingsStore& Link::settingsStore() {
    if (!store_) throw std::logic_error("No settings store connected");
    return *store_;
}

LinkWaypoints& Link::waypointFile() {
    if (!waypointFile_) throw std::logic_error("No waypoint file connected");
    return *waypointFile_;
}

// ---- apply rules ---------------------------------------------------------------------------------------

// The settings block follows the type byte: block offset k is message byte 1 + k. Each group is taken only
// when the message holds all of it; then the values are forced into range and written to the settings
// file. The store works on the same Settings object as the link.
void Link::applySettings(const Bytes& m) {
    Settings& s = settings_;
    const std::size_t n = m.size();
    auto block8 = [&](std::size_t k) { return static_cast<std::int32_t>(m.at(1 + k)); };
    auto block16 = [&](std::size_t k) { return get16(m, 1 + k); };

    if (n >= 18) {
        s.cityMinTime = block16(1);
        s.cityMaxTime = block16(3);
        s.cityDist = block16(5);
        s.cityThreshold = block16(7);
        s.highwayMinTime = block16(9);
        s.highwayMaxTime = block16(11);
        s.highwayDist = block16(13);
        s.highwayThreshold = block16(15);
    }
    if (n >= 30) {
        const std::int32_t flags = block8(17);
        s.useCityTime = flags & 0x01;
        s.useHighwayTime = flags & 0x02;
        s.useCityDistance = flags & 0x04;
        s.useHighwayDistance = flags & 0x08;
        s.useWaypoints = flags & 0x10;
        s.useOverspeed = flags & 0x40;
        s.useStops = flags & 0x80;
        s.overSpeed = block16(18);
        s.overTime = block16(20);
        s.stopTime = block16(22);
        s.stopSpeed = block16(24);
        s.goSpeed = block16(26);
        s.useStarts = block8(28) & 0x01;
    }
    // Block offsets 29 to 33 are reserved.
    if (n >= 38) {
        s.gsPPPTimeout = block8(34);
        s.bufferTime = block16(35);
    }
    if (n >= 52) {
        s.startTime = block16(41);
        s.ipCheck = block16(43);
        s.bufferEvents = block8(45);
        s.headChange = block8(46);
        s.headTime = block16(47);
        s.minSats = block8(50);
    }
    SettingsStore& store = settingsStore();
    store.clampSettings();
    store.saveSettings();
}

// Takes the server address in bytes 1 to 4 and the Globalstar-path address in bytes 5 to 8 (the same as
// the first when the message ends before them) and writes both to the settings file. With `movePrevious`
// the addresses in force until now become the previous ones, from which the unit still takes the
// server-address messages; a message that repeats the addresses in force (a retry after a lost
// acknowledgement) keeps the previous ones, so the unit does not forget its previous server.
void Link::applyServerAddresses(const Bytes& m, bool movePrevious) {
    Settings& s = settings_;
    std::array<std::int16_t, 4> ip{}, gs{};
    for (std::size_t i = 0; i < 4; ++i) {
        ip[i] = m.at(1 + i);
        gs[i] = m.size() >= 9 ? m.at(5 + i) : ip[i];
    }
    const std::array<std::int16_t, 4> currentIp{s.ipAddress1, s.ipAddress2, s.ipAddress3, s.ipAddress4};
    const std::array<std::int16_t, 4> currentGs{s.gsAddress1, s.gsAddress2, s.gsAddress3, s.gsAddress4};
    if (movePrevious && !(ip == currentIp && gs == currentGs)) {
        s.prevAddress1 = s.ipAddress1;
        s.prevAddress2 = s.ipAddress2;
        s.prevAddress3 = s.ipAddress3;
        s.prevAddress4 = s.ipAddress4;
        s.gsPrevAddress1 = s.gsAddress1;
        s.gsPrevAddress2 = s.gsAddress2;
        s.gsPrevAddress3 = s.gsAddress3;
        s.gsPrevAddress4 = s.gsAddress4;
    }
    s.ipAddress1 = ip[0];
    s.ipAddress2 = ip[1];
    s.ipAddress3 = ip[2];
    s.ipAddress4 = ip[3];
    s.gsAddress1 = gs[0];
    s.gsAddress2 = gs[1];
    s.gsAddress3 = gs[2];
    s.gsAddress4 = gs[3];

    // The previous and the current addresses go to the file in one write, so that it never holds the
    // previous addresses moved on without the new current ones.
    auto n = [](std::int16_t v) { return settingText(static_cast<std::int32_t>(v)); };
    settingsStore().saveSettings({
        {"IP", "Address1", n(s.ipAddress1)},
        {"IP", "Address2", n(s.ipAddress2)},
        {"IP", "Address3", n(s.ipAddress3)},
        {"IP", "Address4", n(s.ipAddress4)},
        {"IP", "GSAddress1", n(s.gsAddress1)},
        {"IP", "GSAddress2", n(s.gsAddress2)},
        {"IP", "GSAddress3", n(s.gsAddress3)},
        {"IP", "GSAddress4", n(s.gsAddress4)},
    });
}

// Adds, replaces or (with a radius of 0) deletes the waypoint of the record in bytes 1 to 14, as received:
// the server's values are not range-checked. A new waypoint on a full table is not kept.
void Link::applyWaypoint(const Bytes& m) {
    const std::int32_t id = get16(m, 1);
    const double latitude = static_cast<double>(get32(m, 3)) / 10000.0 - 90.0;
    const double longitude = static_cast<double>(get32(m, 7)) / 10000.0 - 180.0;
    const std::int32_t inner = get16(m, 11);
    const std::int32_t outer = get16(m, 13);

    if (inner > 0 && outer > 0) {
        std::int32_t index = waypoints_.findWaypoint(id);
        if (index == 0) index = waypoints_.addWaypoint(id);
        if (index > 0) {
            WaypointRecord& w = waypoints_.wayPoints[static_cast<std::size_t>(index)];
            w.latitude = latitude;
            w.longitude = longitude;
            w.id = id;
            w.innerRadius = inner;
            w.outerRadius = outer;
            w.distance = 0;
            w.inside = false;
            w.reported = false;
        }
    } else {
        waypoints_.deleteWaypoint(waypoints_.findWaypoint(id));
    }
    LinkWaypoints& file = waypointFile();
    file.saveWaypoints();
    file.showWayPoints(0);
}

// ---- replies -------------------------------------------------------------------------------------------

void Link::sendSettings() {
    guarded(log_, "sendSettings", [&] {
        const Settings& s = settings_;
        Bytes body;
        put8(body, 33);
        put8(body, kVersionMajor);
        put8(body, kVersionMinor);
        put8(body, 0);
        put16(body, s.cityMinTime);
        put16(body, s.cityMaxTime);
        put16(body, s.cityDist);
        put16(body, s.cityThreshold);
        put16(body, s.highwayMinTime);
        put16(body, s.highwayMaxTime);
        put16(body, s.highwayDist);
        put16(body, s.highwayThreshold);
        put8(body, (s.useCityTime ? 0x01 : 0) | (s.useHighwayTime ? 0x02 : 0) |
                       (s.useCityDistance ? 0x04 : 0) | (s.useHighwayDistance ? 0x08 : 0) |
                       (s.useWaypoints ? 0x10 : 0) | (s.useOverspeed ? 0x40 : 0) | (s.useStops ? 0x80 : 0));
        put16(body, s.overSpeed);
        put16(body, s.overTime);
        put16(body, s.stopTime);
        put16(body, s.stopSpeed);
        put16(body, s.goSpeed);
        put8(body, s.useStarts ? 0x01 : 0);
        body.insert(body.end(), 5, 0);
        put8(body, s.gsPPPTimeout);
        put16(body, s.bufferTime);
        body.insert(body.end(), 4, 0);
        put16(body, s.startTime);
        put16(body, s.ipCheck);
        put8(body, s.bufferEvents);
        put8(body, s.headChange);
        put16(body, s.headTime);
        put8(body, 0);
        put8(body, s.minSats);
        log_.addText1("<BUFFER> Settings Response");
        formBlock(replytype::Settings, 0, body, 0, 1, kNoPosition, false, "");
    });
}

void Link::sendServerIP() {
    guarded(log_, "sendServerIP", [&] {
        const Settings& s = settings_;
        Bytes body;
        for (std::int16_t v : {s.ipAddress1, s.ipAddress2, s.ipAddress3, s.ipAddress4, s.gsAddress1,
                               s.gsAddress2, s.gsAddress3, s.gsAddress4})
            put8(body, v);
        formBlock(msgtype::ServerIpSettings, 0, body, 0, 10, kNoPosition, false, "");
        log_.addText1("<BUFFER> Server IP Settings");
    });
}

void Link::sendEngine() {
    guarded(log_, "sendEngine", [&] {
        log_.addText1("<BUFFER> Engine Settings Response");
        formBlock(replytype::EngineSettings, 0, Bytes(23, 0), 0, 1, kNoPosition, false, "");
    });
}

void Link::sendCanned(std::int32_t code) {
    guarded(log_, "sendCanned", [&] {
        Bytes body;
        put8(body, code);
        const Bytes text = toBytes("Not Supported");
        body.insert(body.end(), text.begin(), text.end());
        log_.addText1("<BUFFER> Canned Message Response");
        formBlock(replytype::CannedMessage, 0, body, 0, 1, kNoPosition, false, "");
    });
}

void Link::sendWaypointList() {
    guarded(log_, "sendWaypointList", [&] {
        log_.addText1("<BUFFER> Waypoint List");
        // The message store appends the IDs of the waypoint table to a type-8 message.
        formBlock(msgtype::WaypointList, 0, Bytes{}, 0, 1, kNoPosition, false, "");
    });
}

void Link::sendWaypoint(std::int32_t id) {
    guarded(log_, "sendWaypoint", [&] {
        Bytes body;
        put16(body, id & 0xFFFF);
        const std::int32_t index = waypoints_.findWaypoint(id);
        if (index == 0) {
            body.insert(body.end(), 12, 0);
        } else {
            const WaypointRecord& w = waypoints_.wayPoints[static_cast<std::size_t>(index)];
            // A coordinate that cannot be sent is logged and sent as 0, so the record keeps its layout.
            const std::pair<double, double> coordinates[] = {{w.latitude, 90.0}, {w.longitude, 180.0}};
            for (const auto& c : coordinates) {
                std::uint32_t v = 0;
                guarded(log_, "sendWaypoint", [&] { v = scaledCoordinate(c.first, c.second); });
                put32(body, v);
            }
            put16(body, w.innerRadius & 0xFFFF);
            put16(body, w.outerRadius & 0xFFFF);
        }
        log_.addText1("<BUFFER> Waypoint Response");
        formBlock(replytype::Waypoint, 0, body, 0, 1, kNoPosition, false, "");
    });
}

}  // namespace tarvik
