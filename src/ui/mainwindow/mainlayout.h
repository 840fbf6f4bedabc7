#pragma once

// Where the main window's panes go, in twips (1/1440 inch) of the window's inner area below the menu bar:
// a left column (caption bar "Messages", message view, compose box beside the Send button, caption bar
// "Status", status list), an optional map to its right and the event log across the full width below
// both, between the toolbar and the status bar. Three splitter bars sit in the 60-twip gaps: Frame3 above
// the "Status" bar, Frame1 above the event log and Frame2 at the column's right edge. Plain arithmetic;
// the window applies the rectangles (Form1::doSize).

#include <cstdint>

namespace tarvik {

struct TwipRect {
    std::int64_t left = 0, top = 0, width = 0, height = 0;

    std::int64_t bottom() const { return top + height; }
    std::int64_t right() const { return left + width; }
    bool operator==(const TwipRect&) const = default;
};

// What the layout reads of the window, all in twips.
struct LayoutMetrics {
    double width = 0;   // S_W: the inner width
    double height = 0;  // S_H: the inner height below the menu bar
    double toolbarTop = 0;
    double toolbarHeight = 0;
    double statusBarHeight = 0;
    double px = 15, py = 15;     // one screen pixel, horizontally and vertically
    double s = 0;                // a scroll bar's thickness: each list keeps at least s + 105
    double sendWidth = 1095;     // the Send button
    double composeHeight = 615;  // the compose box and the Send button
    bool mapLoaded = false;      // a map is shown: the column is barPosX2 wide
    bool mapExists = false;      // the map control exists and is placed
};

// The splitter positions: barPosY the height from the top of Frame1 down to the status bar, barPosY2 the
// height of the column's status part (Frame3, the "Status" bar and the list), barPosX2 the column's width
// while a map is shown. Any values; the layout applies its limits.
struct SplitterPositions {
    double barPosY = 915;
    double barPosY2 = 2070;
    double barPosX2 = 3870;
};

struct PaneLayout {
    // The layout's quantities: w the width of the full-width panes, C the column's width, T the top of
    // the content area, A the height between it and the status bar, U the upper area's height (the
    // column), V the message part's height (the "Messages" bar to the compose box).
    std::int64_t w = 0, C = 0, T = 0, A = 0, U = 0, V = 0;
    std::int64_t lineY = 0;  // the grey etched line under the toolbar; the white one is a pixel below
    TwipRect picture1, richTextBox1, text1, command1, picture2, listView2, map, list1;
    // The bars as a full pass places them.
    TwipRect frame1, frame2, frame3;
};

// The layout pass for a window that is not minimised.
PaneLayout layoutPanes(const LayoutMetrics& m, const SplitterPositions& bars);

// The splitter drags. A pressed horizontal bar is stretched from T over the inner height, the vertical
// bar from the left edge over the inner width, so the pointer positions y and x (twips, relative to the
// bar) of the moves are measured from T or from the left edge; `grab` is where the press was. Each move
// gives the new splitter position; the layout applies the limits.
double frame1MoveBarPosY(const LayoutMetrics& m, const PaneLayout& last, double y, double grabY);
double frame3MoveBarPosY2(const LayoutMetrics& m, const PaneLayout& last, double y, double grabY);
double frame2MoveBarPosX2(double x, double grabX);

// What a bar is stretched to while it is pressed.
TwipRect frame1Pressed(const LayoutMetrics& m, const PaneLayout& last, const TwipRect& bar);
TwipRect frame3Pressed(const LayoutMetrics& m, const PaneLayout& last, const TwipRect& bar);
TwipRect frame2Pressed(const LayoutMetrics& m, const TwipRect& bar);

// The releases store the position the layout accepted and put the bars back beside the panes of the last
// pass. Frame1's release also places Frame2's height and Frame3's top; the rectangles given are the bars
// as they are, changed where the release changes them.
struct Frame1Release {
    double barPosY;
    TwipRect frame1, frame2, frame3;
};
Frame1Release frame1Released(const PaneLayout& last, TwipRect frame1, TwipRect frame2, TwipRect frame3);
struct Frame3Release {
    double barPosY2;
    TwipRect frame3;
};
Frame3Release frame3Released(const PaneLayout& last, TwipRect frame3);
TwipRect frame2Released(const PaneLayout& last, TwipRect frame2);

}  // namespace tarvik
