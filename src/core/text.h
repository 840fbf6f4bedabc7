#pragma once

// Small text helpers used wherever a text from a file, a peer or a box is taken apart.

#include <string>
#include <string_view>

namespace tarvik {

namespace detail {
template <class Char>
constexpr std::basic_string_view<Char> trimSpaces(std::basic_string_view<Char> s) {
    while (!s.empty() && s.front() == Char(' '))
        s.remove_prefix(1);
    while (!s.empty() && s.back() == Char(' '))
        s.remove_suffix(1);
    return s;
}
}  // namespace detail

// Leading and trailing spaces removed; tabs and line breaks stay. The second form takes UTF-16 text (a
// QString's characters).
constexpr std::string_view trimSpaces(std::string_view s) {
    return detail::trimSpaces(s);
}
constexpr std::u16string_view trimSpaces(std::u16string_view s) {
    return detail::trimSpaces(s);
}

// The letters A to Z in lower case; every other byte as it is.
inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace tarvik
