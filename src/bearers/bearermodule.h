#pragma once

// A bearer as the application registers it: one description per bearer, which start-up, the link, the
// modem supervision tick, the status list and the Options OK loop over. A new bearer is a folder that
// builds one of these and one registration line in the application.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bearers/framesetsink.h"
#include "bearers/modemsupervision.h"
#include "bearers/opener.h"
#include "core/serialport.h"
#include "core/timehelpers.h"
#include "core/timer.h"
#include "core/udpsocket.h"
#include "link/bearer.h"
#include "link/link.h"
#include "link/linkrecord.h"

namespace tarvik {

// Where start-up opens a device, in increasing order; the serial GPS receiver (and the UDP GPS input, when
// the serial receiver is the GPS source) open at `Gps`, the UDP GPS input otherwise after every bearer.
namespace openorder {
inline constexpr std::int32_t Sat = 10;  // before the GPS inputs: its messages can carry positions
inline constexpr std::int32_t Gps = 20;
inline constexpr std::int32_t RF = 30;
inline constexpr std::int32_t GS = 40;
inline constexpr std::int32_t Iridium = 50;
inline constexpr std::int32_t Internet = 60;
}  // namespace openorder

// One row of the status list: its label (the row text up to and including the colon, by which a row is
// found) and its sort key.
struct StatusRow {
    const char* label;
    const char* key;
};

// A registered bearer's row in the status list: shown while `configured` answers true, redrawn when its
// link record's `changed` is set. (The five built-in bearers' rows are the list's own.)
struct BearerStatusRow {
    StatusRow row;
    std::string activeName;  // after "Active Modem: " while it is the active bearer
    std::function<bool()> configured = {};
    std::function<std::string()> text = {};
    LinkRecord* link = nullptr;  // its link record, filled in when the bearer is registered
};

// Reads one settings key at a time, each on its own guard: a value that cannot be read is logged and the
// variable keeps what it had.
class SettingsReader {
public:
    virtual ~SettingsReader() = default;
    virtual void readBool(bool& var, const char* section, const char* key, bool def) = 0;
    virtual void readInt(std::int32_t& var, const char* section, const char* key, std::int32_t def) = 0;
    virtual void readStr(std::string& var, const char* section, const char* key, const std::string& def) = 0;
};

struct BearerModule {
    std::int32_t number = bearer::None;  // its bearer number, held by activeModem
    // Its link side (number, name, preference, sender), added to the link, which then keeps a link record
    // for it; none where the link was given the bearer with the rest of its assembly.
    Bearer* bearer = nullptr;
    // (Re)opens its port or socket: at start-up in `openOrder`, and from the Options OK.
    std::int32_t openOrder = 0;
    std::function<void()> open = {};
    // Reads its own settings section at start-up, after the shared groups (empty: nothing of its own).
    std::function<void(SettingsReader&)> readSettings = {};
    // Its row in the status list (none: the list's own row).
    std::optional<BearerStatusRow> status = {};
    // Its modem machine, stepped by the supervision tick while its port is open.
    ModemMachine* machine = nullptr;
    // What the bearer's folder built for it (sender, receiver, timers), kept for the whole run.
    std::shared_ptr<void> parts = {};
};

// What the application gives every bearer's folder to build its module over; the references outlive the
// module. A folder makes its own ports and timers through the factories (the platform's serial port, UDP
// socket and window-thread timer; fakes in tests).
struct BearerParts {
    Settings& settings;
    TimeHelpers& time;
    EventLog& log;
    Link& link;
    FrameSetSink& parser;  // where its receiver hands the frame sets it unwraps
    LinkWindow& window;    // the lamps
    OpenerEnv opener;      // what its opener reports to: log, message box, status-bar panels
    std::function<std::unique_ptr<Timer>(int ms)> makeTimer;
    std::function<std::unique_ptr<SerialPort>()> makeSerialPort;
    std::function<std::unique_ptr<UdpSocket>()> makeUdpSocket;
};

}  // namespace tarvik
