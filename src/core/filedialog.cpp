/*
 * Builds filter texts pair by pair and takes them apart again, with NUL characters inside the
 * strings as separators.
 */
#include "core/filedialog.h"

namespace tarvik {

std::string addFilter(const std::string& filter, const std::string& description, const std::string& pattern) {
    std::string out = filter;
    out += description;
    // Appended as a character: the literal "\0" would count as an empty C string and add nothing.
    out += '\0';
    out += pattern;
    out += '\0';
    return out;
}

std::string textBeforeNull(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

std::vector<FilterEntry> splitFilter(std::string_view filter) {
    std::vector<std::string_view> parts;
    while (!filter.empty()) {
        std::size_t nul = filter.find('\0');
        parts.push_back(filter.substr(0, nul));
        if (nul == std::string_view::npos) break;
        filter.remove_prefix(nul + 1);
    }
    std::vector<FilterEntry> entries;
    // Parts are taken in twos, so a last description without a pattern is left out: "Text",
    // "*.txt; *.log", "Rest" gives one entry with the masks "*.txt" and "*.log".
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break;  // the double NUL that ends a filter
        FilterEntry e{std::string(parts[i]), {}};
        std::string_view masks = parts[i + 1];
        while (!masks.empty()) {
            std::size_t semi = masks.find(';');
            std::string_view m = masks.substr(0, semi);
            while (!m.empty() && m.front() == ' ')
                m.remove_prefix(1);
            while (!m.empty() && m.back() == ' ')
                m.remove_suffix(1);
            if (!m.empty()) e.masks.emplace_back(m == "*.*" ? "*" : std::string(m));
            if (semi == std::string_view::npos) break;
            masks.remove_prefix(semi + 1);
        }
        // Masks such as " ; " trim to nothing, and a pair with none left gets no entry.
        if (!e.masks.empty()) entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace tarvik
