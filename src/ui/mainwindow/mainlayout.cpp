#include "ui/mainwindow/mainlayout.h"

#include <cmath>

namespace tarvik {
namespace {

// Whole twips, a half to the even neighbour.
std::int64_t whole(double v) {
    return static_cast<std::int64_t>(std::nearbyint(v));
}

}  // namespace

PaneLayout layoutPanes(const LayoutMetrics& m, const SplitterPositions& bars) {
    PaneLayout p;
    const double S_W = m.width, S_H = m.height, s = m.s;
    const std::int64_t compose = whole(m.composeHeight), send = whole(m.sendWidth);

    p.w = S_W > 0 ? whole(S_W) : 0;
    p.lineY = whole(m.toolbarHeight);

    // The column: as wide as the window without a map; beside a map at least the Send button + 300 and
    // at most the window less 300.
    double C = S_W;
    if (m.mapLoaded) {
        C = bars.barPosX2;
        if (m.sendWidth + 300 > C) C = m.sendWidth + 300;
        if (S_W - 300 < C) C = S_W - 300;
        if (C < 0) C = 0;
    }
    p.C = whole(C);

    p.T = whole(m.toolbarTop + m.toolbarHeight + 60);
    p.A = m.statusBarHeight + p.T < S_H ? whole(S_H - (m.statusBarHeight + p.T)) : 0;

    // The upper area leaves at least 255 twips of event log below its bar; the message part leaves the
    // status part at least the bar, its caption and s + 105 of list. The lower limits win: each list keeps
    // at least s + 105.
    double U = double(p.A) - bars.barPosY;
    if (U > double(p.A) - 315) U = double(p.A) - 315;
    if (m.composeHeight + 870 + 2 * s > U) U = m.composeHeight + 870 + 2 * s;
    p.U = whole(U);
    double V = double(p.U) - bars.barPosY2;
    if (V > double(p.U) - (s + 465)) V = double(p.U) - (s + 465);
    if (s + 405 + m.composeHeight > V) V = s + 405 + m.composeHeight;
    p.V = whole(V);

    p.richTextBox1 = {0, p.T + 300, p.C, p.V - compose - 300};
    // A column narrower than the Send button leaves the compose box no width at all.
    const std::int64_t textWidth = p.C - send - 15;
    p.text1 = {0, p.richTextBox1.bottom(), textWidth > 0 ? textWidth : 0, compose};
    p.command1 = {p.text1.width, p.text1.top, send, compose};

    const std::int64_t listTop = p.richTextBox1.bottom() + compose + 360;
    const std::int64_t listHeight = p.U - p.richTextBox1.height - compose - 660;
    p.listView2 = {0, listTop, p.richTextBox1.width, listHeight > 0 ? listHeight : 0};

    if (m.mapExists) {
        const std::int64_t mapWidth = p.w - (p.C + 60);
        p.map = {whole(double(p.C) + 60 - m.px), p.T, mapWidth > 0 ? mapWidth : 0, p.U};
    }

    p.frame2 = {p.richTextBox1.right(), p.T, 60, p.U};
    p.frame1 = {0, p.listView2.bottom(), p.w, 60};
    p.frame3 = {0, p.text1.bottom(), p.richTextBox1.width, 60};

    p.picture1 = {0, p.T, p.C, 300};
    p.picture2 = {0, p.text1.bottom() + 60, p.C, 300};

    const std::int64_t logHeight = p.A - (p.U + 60);
    p.list1 = {0, p.listView2.bottom() + 60, p.w, logHeight > 0 ? logHeight : 0};
    return p;
}

double frame1MoveBarPosY(const LayoutMetrics& m, const PaneLayout& last, double y, double grabY) {
    return (m.height - double(last.picture1.top)) - m.statusBarHeight - y + grabY;
}

double frame3MoveBarPosY2(const LayoutMetrics& m, const PaneLayout& last, double y, double grabY) {
    return (m.height - double(last.picture1.top) - double(last.list1.height)) - m.statusBarHeight - 60 - y +
           grabY;
}

double frame2MoveBarPosX2(double x, double grabX) {
    return x - grabX;
}

TwipRect frame1Pressed(const LayoutMetrics& m, const PaneLayout& last, const TwipRect& bar) {
    return {bar.left, last.picture1.top, bar.width, whole(m.height)};
}

TwipRect frame3Pressed(const LayoutMetrics& m, const PaneLayout& last, const TwipRect& bar) {
    return {bar.left, last.picture1.top, bar.width, whole(m.height)};
}

TwipRect frame2Pressed(const LayoutMetrics& m, const TwipRect& bar) {
    return {0, bar.top, whole(m.width), bar.height};
}

Frame1Release frame1Released(const PaneLayout& last, TwipRect frame1, TwipRect frame2, TwipRect frame3) {
    frame2.height = last.listView2.height + last.richTextBox1.height + last.text1.height + 660;
    frame3.top = last.listView2.top - 360;
    frame1.top = last.list1.top - 60;
    frame1.height = 60;
    return {double(last.list1.height + 60), frame1, frame2, frame3};
}

Frame3Release frame3Released(const PaneLayout& last, TwipRect frame3) {
    frame3.top = last.listView2.top - 360;
    frame3.height = 60;
    return {double(last.listView2.height + 360), frame3};
}

TwipRect frame2Released(const PaneLayout& last, TwipRect frame2) {
    frame2.left = last.richTextBox1.width;
    frame2.width = 60;
    return frame2;
}

}  // namespace tarvik
