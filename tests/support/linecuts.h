#pragma once

// Where a serial read may end inside a modem's text so that a line end is split from its line: every place
// next to a CR or an LF (between CR and LF, before a CR, after an LF). No gtest, no Qt.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarvik::test {

inline std::vector<std::size_t> lineEndCuts(std::string_view said) {
    auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1; at < said.size(); ++at)
        if (lineEnd(said[at - 1]) || lineEnd(said[at])) cuts.push_back(at);
    return cuts;
}

}  // namespace tarvik::test
