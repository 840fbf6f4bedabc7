#include "core/deviceid.h"

#include "core/numbers.h"

namespace tarvik {
namespace {

// One part of the text form: 0 to 255, or -1.
std::int32_t part(std::string_view text) {
    double v = roundHalfEven(leadingNumber(text));
    if (!(v >= 0.0 && v <= 255.0)) return -1;
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t strtoID(std::string_view text) {
    std::size_t p1 = text.find('.');
    if (p1 == std::string_view::npos) return -1;
    std::size_t p2 = text.find('.', p1 + 1);
    if (p2 == std::string_view::npos || p2 < p1 + 2) return -1;
    std::int32_t a = part(text.substr(0, p1));
    std::int32_t b = part(text.substr(p1 + 1, p2 - p1 - 1));
    std::int32_t c = part(text.substr(p2 + 1));
    if (a < 0 || b < 0 || c < 0) return -1;
    return a * 65536 + b * 256 + c;
}

std::string IDtostr(std::int32_t id) {
    // Floor division: a negative identity gives a negative first part, which is out of range.
    std::int64_t v = id;
    std::int64_t a = v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
    std::int64_t rest = v - a * 65536;
    std::int64_t b = rest / 256;
    std::int64_t c = rest - b * 256;
    if (a < 0 || a > 255 || b < 0 || b > 255 || c < 0 || c > 255) return "0.0.0";
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

}  // namespace tarvik
