#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// What dispatching one complete server message leaves for the parser: the texts appended to the frame's
// event-log line (each beginning with a blank), whether the message was rejected (it is then not
// acknowledged), and the one reply to queue after the frame's log line has been written.
struct DispatchResult {
    enum class Reply { None, Settings, ServerIP, Engine, Canned, WaypointList, Waypoint };

    std::string logText;
    bool rejected = false;
    Reply reply = Reply::None;
    std::int32_t replyArg = 0;  // the code byte of a canned reply, or the waypoint ID
};

}  // namespace tarvik
