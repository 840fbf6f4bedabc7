#pragma once

#include <cstddef>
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
    // The most history text that waits: while the file cannot be written, the oldest lines go beyond it.
    static constexpr std::size_t kPendingLimit = std::size_t{1} << 20;

    // Appends a block to the waiting text, dropping the oldest lines (from a block's head line where one
    // follows) when the text would grow beyond kPendingLimit. True when this is the first drop since the
    // waiting text was last written, so that the caller says so once per outage.
    bool add(std::string_view block);

    // Appends the waiting text to the file (created when missing). The bytes that reached the file leave
    // the waiting text, so a later retry never writes them twice. The failure's description, or nothing
    // when everything was written. With `makeFolder`, a missing folder of the file is made first (mode
    // 0700, as for the user's data folders); a folder that exists keeps its mode.
    std::optional<std::string> write(const std::string& path, bool makeFolder = false);

    std::string pending;

private:
    bool dropping_ = false;  // lines were dropped since the waiting text was last written
};

}  // namespace tarvik
