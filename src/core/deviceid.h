#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

// The unit's 24-bit identity, a * 65536 + b * 256 + c, and its text form "a.b.c" (each part 0 to 255).

// The identity of a text, or -1 when it is invalid: fewer than two dots, the first two dots side by side,
// or a part outside 0 to 255. Each part is read by the leading-number rule (blanks ignored, an empty or
// non-numeric part is 0, rounded half to even); the last part is everything after the second dot.
std::int32_t strtoID(std::string_view text);

// The text "a.b.c" of an identity; "0.0.0" for a number outside 0 to 16777215.
std::string IDtostr(std::int32_t id);

// The identity of a unit without a configured one: 255.255.255.
inline constexpr std::int32_t kDefaultDeviceID = 16777215;

}  // namespace tarvik
