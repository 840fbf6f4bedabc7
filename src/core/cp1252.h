#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// Windows-1252, the single-byte code of message texts on the wire and in the history file. Every byte has
// a character: the five bytes the code leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// control characters of the same number, so a byte string survives a round trip through Unicode unchanged.

// The character of a byte.
char32_t cp1252ToUnicode(unsigned char byte);

// The byte of a character, or -1 when Windows-1252 has none for it.
int unicodeToCp1252(char32_t c);

// Bytes to UTF-8 text; never fails.
std::string cp1252ToUtf8(std::string_view bytes);

// UTF-8 text to bytes; nothing when the text is not well-formed UTF-8 or holds a character that has no
// byte.
std::optional<std::string> utf8ToCp1252(std::string_view utf8);

// UTF-8 text to bytes, never failing: a character without a byte, and each byte of an ill-formed
// sequence, becomes "?".
std::string utf8ToCp1252Lossy(std::string_view utf8);

}  // namespace tarvik
