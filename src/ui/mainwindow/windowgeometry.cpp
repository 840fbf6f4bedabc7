/*
 * Forces a stored window placement into usable limits and converts lengths between twips and
 * pixels, rounding to the nearest whole unit.
 */
#include "ui/mainwindow/windowgeometry.h"

#include <charconv>
#include <cmath>

namespace tarvik {

void clampPlacement(WindowPlacement& p, double screenWidthTwips, double screenHeightTwips) {
    if (p.formState < 0 || p.formState > 2) p.formState = 0;
    // The sizes are raised first because the last two tests add them: a width of 1000 with left
    // -5000 ends at -4000, so left becomes -520 and the right edge 480.
    if (p.formWidth < 1000) p.formWidth = 1000;
    if (p.formHeight < 500) p.formHeight = 500;
    const auto maxLeft = static_cast<std::int64_t>(std::lround(screenWidthTwips - 480));
    const auto maxTop = static_cast<std::int64_t>(std::lround(screenHeightTwips - 750));
    if (p.formLeft > maxLeft) p.formLeft = static_cast<std::int32_t>(maxLeft);
    if (p.formTop > maxTop) p.formTop = static_cast<std::int32_t>(maxTop);
    // 64-bit sums: the keys may hold any 32-bit value.
    if (std::int64_t(p.formLeft) + p.formWidth < 480) p.formLeft = 480 - p.formWidth;
    if (std::int64_t(p.formTop) + p.formHeight < 480) p.formTop = 480 - p.formHeight;
}

int twipsToPixels(double twips, double twipsPerPixel) {
    return static_cast<int>(std::lround(twips / twipsPerPixel));
}

std::int32_t pixelsToTwips(int pixels, std::int32_t known, double twipsPerPixel) {
    // At 15 twips per pixel a known 1000 gives 67 pixels; converting 67 back would give 1005, so
    // 1000 is returned.
    if (twipsToPixels(known, twipsPerPixel) == pixels) return known;
    return static_cast<std::int32_t>(std::lround(pixels * twipsPerPixel));
}

std::string singleText(double value) {
    const auto f = static_cast<float>(value);
    // This also catches negative zero and values too small for a float.
    if (f == 0.0f || !std::isfinite(f)) return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

}  // namespace tarvik
