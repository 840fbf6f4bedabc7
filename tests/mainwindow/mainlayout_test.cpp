// The main window's layout pass and splitter drags as arithmetic on twips.
#include <gtest/gtest.h>

#include "ui/mainwindow/mainlayout.h"

namespace tarvik {
namespace {

// An 11000 x 8000 twip inner area at 96 dpi, a 900-twip toolbar at the top and a 345-twip status bar:
// T = 960 and A = 6695; a 240-twip scroll bar, so each list keeps at least 345 twips.
LayoutMetrics window() {
    LayoutMetrics m;
    m.width = 11000;
    m.height = 8000;
    m.toolbarHeight = 900;
    m.statusBarHeight = 345;
    m.s = 240;
    return m;
}

// What holds after every pass: the column's panes follow each other with their gaps, the status list ends
// at T + U, the event log starts 60 below it and ends at the status bar unless the window is too short.
void expectColumnInOrder(const LayoutMetrics& m, const PaneLayout& p) {
    EXPECT_EQ(p.picture1.top, p.T);
    EXPECT_EQ(p.richTextBox1.top, p.T + 300);
    EXPECT_EQ(p.text1.top, p.richTextBox1.bottom());
    EXPECT_EQ(p.command1.top, p.text1.top);
    EXPECT_EQ(p.command1.left, p.text1.width);
    EXPECT_EQ(p.frame3.top, p.text1.bottom());
    EXPECT_EQ(p.picture2.top, p.frame3.bottom());
    EXPECT_EQ(p.listView2.top, p.picture2.bottom());
    EXPECT_EQ(p.listView2.bottom(), p.T + p.U);
    EXPECT_EQ(p.frame1.top, p.T + p.U);
    EXPECT_EQ(p.list1.top, p.T + p.U + 60);
    if (p.list1.height > 0) {
        EXPECT_EQ(p.list1.bottom(), std::int64_t(m.height - m.statusBarHeight));
    }
    // each list keeps at least s + 105
    EXPECT_GE(p.richTextBox1.height, std::int64_t(m.s + 105));
    EXPECT_GE(p.listView2.height, std::int64_t(m.s + 105));
}

TEST(MainLayoutTest, TheDefaultsGiveEveryPaneItsPlace) {
    const LayoutMetrics m = window();
    const PaneLayout p = layoutPanes(m, {915, 2070, 3870});
    EXPECT_EQ(p.w, 11000);
    EXPECT_EQ(p.C, 11000);
    EXPECT_EQ(p.T, 960);
    EXPECT_EQ(p.A, 6695);
    EXPECT_EQ(p.U, 5780);
    EXPECT_EQ(p.V, 3710);
    EXPECT_EQ(p.lineY, 900);
    EXPECT_EQ(p.picture1, (TwipRect{0, 960, 11000, 300}));
    EXPECT_EQ(p.richTextBox1, (TwipRect{0, 1260, 11000, 2795}));
    EXPECT_EQ(p.text1, (TwipRect{0, 4055, 9890, 615}));
    EXPECT_EQ(p.command1, (TwipRect{9890, 4055, 1095, 615}));
    EXPECT_EQ(p.frame3, (TwipRect{0, 4670, 11000, 60}));
    EXPECT_EQ(p.picture2, (TwipRect{0, 4730, 11000, 300}));
    EXPECT_EQ(p.listView2, (TwipRect{0, 5030, 11000, 1710}));
    EXPECT_EQ(p.frame1, (TwipRect{0, 6740, 11000, 60}));
    EXPECT_EQ(p.list1, (TwipRect{0, 6800, 11000, 855}));
    EXPECT_EQ(p.frame2, (TwipRect{11000, 960, 60, 5780}));
    expectColumnInOrder(m, p);
}

TEST(MainLayoutTest, SplitterPositionsAreHeldToTheirLimits) {
    struct Row {
        const char* what;
        LayoutMetrics m;
        SplitterPositions bars;
        std::int64_t U, V, logHeight, statusHeight;
    };
    LayoutMetrics tiny = window();
    tiny.height = 1200;  // less than the toolbar, the status bar and 60: A = 0
    LayoutMetrics halves = window();
    halves.toolbarHeight = 900.5;  // T = 960.5 becomes 960 (a half to even)
    halves.s = 242.5;
    const Row rows[] = {
        {"defaults", window(), {915, 2070, 3870}, 5780, 3710, 855, 1710},
        // barPosY 0: the log keeps 255 twips below its bar
        {"barPosY 0", window(), {0, 2070, 3870}, 6380, 4310, 255, 1710},
        {"barPosY negative", window(), {-5000, 2070, 3870}, 6380, 4310, 255, 1710},
        // barPosY beyond A: the upper area keeps its minimum, compose box + 870 + 2s
        {"barPosY beyond A", window(), {99999, 2070, 3870}, 1965, 1260, 4670, 345},
        // barPosY2 beyond U: the message view keeps s + 105
        {"barPosY2 beyond U", window(), {915, 99999, 3870}, 5780, 1260, 855, 4160},
        // barPosY2 0: the status list keeps s + 105
        {"barPosY2 0", window(), {915, 0, 3870}, 5780, 5075, 855, 345},
        {"A = 0", tiny, {915, 2070, 3870}, 1965, 1260, 0, 345},
        {"halves", halves, {915, 2070, 3870}, 5780, 3710, 855, 1710},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const PaneLayout p = layoutPanes(r.m, r.bars);
        EXPECT_EQ(p.U, r.U);
        EXPECT_EQ(p.V, r.V);
        EXPECT_EQ(p.list1.height, r.logHeight);
        EXPECT_EQ(p.listView2.height, r.statusHeight);
        expectColumnInOrder(r.m, p);
    }
    EXPECT_EQ(layoutPanes(tiny, {}).A, 0);
    EXPECT_EQ(layoutPanes(halves, {}).T, 960);
}

TEST(MainLayoutTest, TheColumnWidthFollowsTheMap) {
    struct Row {
        const char* what;
        double width;
        bool map;
        double barPosX2;
        std::int64_t C, textWidth, sendLeft, mapLeft, mapWidth;
    };
    const Row rows[] = {
        {"no map", 11000, false, 3870, 11000, 9890, 9890, 0, 0},
        {"no map, any barPosX2", 11000, false, 200, 11000, 9890, 9890, 0, 0},
        {"map", 11000, true, 3870, 3870, 2760, 2760, 3915, 7070},
        // at least the Send button + 300 wide
        {"map, barPosX2 0", 11000, true, 0, 1395, 285, 285, 1440, 9545},
        {"map, barPosX2 negative", 11000, true, -400, 1395, 285, 285, 1440, 9545},
        // at most the window less 300: the map keeps 240, its left edge at S_W - 240 - px
        {"map, barPosX2 beyond the window", 11000, true, 20000, 10700, 9590, 9590, 10745, 240},
        // a window narrower than the Send button + 300
        {"map, narrow window", 1000, true, 3870, 700, 0, 0, 745, 240},
        {"map, window narrower than 300", 200, true, 3870, 0, 0, 0, 45, 140},
        // a narrow window without a map: the compose box's width would be negative, it gets none
        {"no map, narrow window", 1000, false, 3870, 1000, 0, 0, 0, 0},
        {"no width at all", 0, false, 3870, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        LayoutMetrics m = window();
        m.width = r.width;
        m.mapLoaded = m.mapExists = r.map;
        const PaneLayout p = layoutPanes(m, {915, 2070, r.barPosX2});
        EXPECT_EQ(p.C, r.C);
        EXPECT_EQ(p.w, std::int64_t(r.width));
        EXPECT_EQ(p.richTextBox1.width, r.C);
        EXPECT_EQ(p.listView2.width, r.C);
        EXPECT_EQ(p.picture1.width, r.C);
        EXPECT_EQ(p.picture2.width, r.C);
        EXPECT_EQ(p.frame3.width, r.C);
        EXPECT_EQ(p.frame2.left, r.C);
        EXPECT_EQ(p.text1.width, r.textWidth);
        EXPECT_EQ(p.command1.left, r.sendLeft);
        EXPECT_EQ(p.list1.width, std::int64_t(r.width));  // the event log always spans the window
        EXPECT_EQ(p.frame1.width, std::int64_t(r.width));
        if (r.map) {
            EXPECT_EQ(p.map, (TwipRect{r.mapLeft, p.T, r.mapWidth, p.U}));
        } else {
            EXPECT_EQ(p.map, TwipRect{});
        }
    }
}

TEST(MainLayoutTest, DraggingTheLowerBarMovesTheEventLogAndStopsAtItsLimits) {
    const LayoutMetrics m = window();
    const PaneLayout before = layoutPanes(m, {915, 2070, 3870});
    // Pressed 30 twips into the bar, it is stretched from T over the inner height.
    const TwipRect pressed = frame1Pressed(m, before, before.frame1);
    EXPECT_EQ(pressed, (TwipRect{0, 960, 11000, 8000}));

    // The pointer at T + 4000: the bar's top edge follows it, 30 above.
    double barPosY = frame1MoveBarPosY(m, before, 4000, 30);
    EXPECT_EQ(barPosY, 2725);
    PaneLayout after = layoutPanes(m, {barPosY, 2070, 3870});
    EXPECT_EQ(after.frame1.top, 960 + 4000 - 30);
    Frame1Release r = frame1Released(after, pressed, before.frame2, before.frame3);
    EXPECT_EQ(r.barPosY, 2725);
    EXPECT_EQ(r.frame1, (TwipRect{0, after.list1.top - 60, 11000, 60}));
    EXPECT_EQ(r.frame2.height, after.U);
    EXPECT_EQ(r.frame3.top, after.text1.bottom());

    // Dragged above the top: the upper area keeps its minimum and the release stores the position taken.
    barPosY = frame1MoveBarPosY(m, before, -500, 30);
    after = layoutPanes(m, {barPosY, 2070, 3870});
    EXPECT_EQ(after.U, 1965);
    r = frame1Released(after, pressed, before.frame2, before.frame3);
    EXPECT_EQ(r.barPosY, 4730);  // the log's height + 60
    EXPECT_EQ(layoutPanes(m, {r.barPosY, 2070, 3870}).U, 1965);

    // Dragged below the status bar: the log keeps 255.
    barPosY = frame1MoveBarPosY(m, before, 9000, 30);
    after = layoutPanes(m, {barPosY, 2070, 3870});
    EXPECT_EQ(frame1Released(after, pressed, before.frame2, before.frame3).barPosY, 315);
}

TEST(MainLayoutTest, DraggingTheUpperBarMovesTheStatusPart) {
    const LayoutMetrics m = window();
    const PaneLayout before = layoutPanes(m, {915, 2070, 3870});
    const TwipRect pressed = frame3Pressed(m, before, before.frame3);
    EXPECT_EQ(pressed, (TwipRect{0, 960, 11000, 8000}));

    double barPosY2 = frame3MoveBarPosY2(m, before, 2000, 30);
    EXPECT_EQ(barPosY2, 3810);
    PaneLayout after = layoutPanes(m, {915, barPosY2, 3870});
    EXPECT_EQ(after.frame3.top, 960 + 2000 - 30);
    Frame3Release r = frame3Released(after, pressed);
    EXPECT_EQ(r.barPosY2, 3810);
    EXPECT_EQ(r.frame3, (TwipRect{0, after.text1.bottom(), 11000, 60}));

    // Beyond either end the lists keep s + 105, and that is what the release stores.
    after = layoutPanes(m, {915, frame3MoveBarPosY2(m, before, -3000, 30), 3870});
    EXPECT_EQ(after.richTextBox1.height, 345);
    EXPECT_EQ(frame3Released(after, pressed).barPosY2, after.listView2.height + 360);
    after = layoutPanes(m, {915, frame3MoveBarPosY2(m, before, 7000, 30), 3870});
    EXPECT_EQ(after.listView2.height, 345);
    EXPECT_EQ(frame3Released(after, pressed).barPosY2, 705);
}

TEST(MainLayoutTest, DraggingTheVerticalBarKeepsTheRawPosition) {
    LayoutMetrics m = window();
    m.mapLoaded = m.mapExists = true;
    const PaneLayout before = layoutPanes(m, {915, 2070, 3870});
    const TwipRect pressed = frame2Pressed(m, before.frame2);
    EXPECT_EQ(pressed, (TwipRect{0, 960, 11000, 5780}));
    EXPECT_EQ(frame2MoveBarPosX2(6000, 30), 5970);
    // Beyond the window the position is kept as dragged; the layout limits the column.
    const double beyond = frame2MoveBarPosX2(15000, 30);
    EXPECT_EQ(beyond, 14970);
    const PaneLayout after = layoutPanes(m, {915, 2070, beyond});
    EXPECT_EQ(after.C, 10700);
    EXPECT_EQ(frame2Released(after, pressed), (TwipRect{10700, 960, 60, 5780}));
}

}  // namespace
}  // namespace tarvik
