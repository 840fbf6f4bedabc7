#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// The main window's place as the [WINDOW] keys keep it, in twips (1/1440 inch): in the normal state the
// size of its inner (client) area and the top-left corner of the window manager's frame around it; and
// its state (0 normal, 1 minimised, 2 maximised).
struct WindowPlacement {
    std::int16_t formState = 0;
    std::int32_t formWidth = 11000;
    std::int32_t formHeight = 9000;
    std::int32_t formLeft = 105;
    std::int32_t formTop = 105;
};

// Brings a placement read from the settings back to something usable on a screen of the given size in
// twips: a known state, a minimum size, and at least a corner of the window on the screen.
void clampPlacement(WindowPlacement& p, double screenWidthTwips, double screenHeightTwips);

// Twips to whole pixels, at `twipsPerPixel` twips per pixel (1440 / the screen's dots per inch).
int twipsToPixels(double twips, double twipsPerPixel);

// Pixels to twips. A length that `known` twips already give in pixels keeps that value, so a value read
// from the settings and written back unchanged stays the same although pixels are coarser than twips.
std::int32_t pixelsToTwips(int pixels, std::int32_t known, double twipsPerPixel);

// A splitter position as it is written to the settings: the value rounded to single precision in plain
// decimal ("915", "915.5").
std::string singleText(double value);

}  // namespace tarvik
