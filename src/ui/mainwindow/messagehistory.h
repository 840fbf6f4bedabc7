#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/datetime.h"

namespace tarvik {

// One block of the message history file: a head line with the date and time and the direction, then the
// text, each ended by CR LF. `sender` is empty for the unit's own messages. Bytes are Windows-1252.
std::string historyBlock(DateTime when, std::string_view sender, std::string_view text);

// History text that waits to be appended to the history file.
class MessageHistory {
public:
    // Appends the waiting text to the file (created when missing). The bytes that reached the file leave
    // the waiting text, so a later retry never writes them twice. The failure's description, or nothing
    // when everything was written. With `makeFolder`, a missing folder of the file is made first (mode
    // 0700, as for the user's data folders); a folder that exists keeps its mode.
    std::optional<std::string> write(const std::string& path, bool makeFolder = false);

    std::string pending;
};

}  // namespace tarvik
