#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

// Flags of the file dialogs, in the values callers and settings use.
inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x2;
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x4;
inline constexpr std::uint32_t OFN_NOCHANGEDIR = 0x8;
inline constexpr std::uint32_t OFN_EXTENSIONDIFFERENT = 0x400;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;

// A dialog filter is a text of pairs, a description and a pattern, every part ended by a NUL character;
// a pattern may list several masks separated by ";".
std::string addFilter(const std::string& filter, const std::string& description,
                      const std::string& pattern = "*.*");

// The part of `text` before its first NUL character (the whole text when it holds none).
std::string textBeforeNull(std::string_view text);

// The pairs of a filter text, each with its masks. A mask "*.*" (every file, dotted or not) becomes "*";
// a pair without a pattern is dropped.
struct FilterEntry {
    std::string description;
    std::vector<std::string> masks;
};
std::vector<FilterEntry> splitFilter(std::string_view filter);

}  // namespace tarvik
