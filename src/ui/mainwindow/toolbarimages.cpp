/*
 * Paints small vector pictures for toolbar buttons on a transparent pixmap and wraps each one in
 * an icon. toolbarImage turns away indexes that have no picture, then opens one antialiased
 * painter and lends it to the helper chosen by the index. The helpers set the pen and brush they
 * need before they draw, so none relies on what another left behind.
 */
#include "ui/mainwindow/toolbarimages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarvik {

namespace {

// The helpers' coordinates are literal pixels for this size and do not scale with it.
constexpr int kSize = 32;

void warningSign(QPainter& p) {
    QPainterPath triangle;
    triangle.moveTo(16, 3);
    triangle.lineTo(30, 28);
    triangle.lineTo(2, 28);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(120, 90, 0), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 204, 0));
    p.drawPath(triangle);
    p.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 11), QPointF(16, 19));
    // With the round cap the point becomes a dot as wide as the pen, 3.5 pixels.
    p.drawPoint(QPointF(16, 24));
}

void locationMark(QPainter& p) {
    p.setPen(QPen(QColor(0, 90, 0), 2));
    p.setBrush(QColor(40, 170, 40));
    p.drawEllipse(QPointF(16, 16), 12, 12);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 16), 5, 5);
    p.setPen(QPen(QColor(0, 90, 0), 2, Qt::SolidLine, Qt::RoundCap));
    // Each tick runs from radius 15 to radius 10, so it crosses the ring at 12 and stops short of
    // the white centre.
    for (const auto& [a, b] : {std::pair{QPointF(16, 1), QPointF(16, 6)},
                               {QPointF(16, 26), QPointF(16, 31)},
                               {QPointF(1, 16), QPointF(6, 16)},
                               {QPointF(26, 16), QPointF(31, 16)}})
        p.drawLine(a, b);
}

void forwardArrow(QPainter& p) {
    QPainterPath arrow;
    arrow.moveTo(8, 4);
    arrow.lineTo(28, 16);
    arrow.lineTo(8, 28);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0, 60, 120), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(40, 120, 210));
    p.drawPath(arrow);
}

void magnifier(QPainter& p, bool plus) {
    p.setPen(QPen(QColor(80, 60, 30), 5, Qt::SolidLine, Qt::RoundCap));
    // The handle goes first: its inner end lies about 9.9 from the lens centre, inside the radius
    // of 10, and the filled lens then covers it.
    p.drawLine(QPointF(20, 20), QPointF(28, 28));
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(220, 235, 255));
    p.drawEllipse(QPointF(13, 13), 10, 10);
    p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 13), QPointF(18, 13));
    if (plus) p.drawLine(QPointF(13, 8), QPointF(13, 18));
}

void writtenPage(QPainter& p) {
    QPainterPath page;
    page.moveTo(6, 2);
    page.lineTo(20, 2);
    page.lineTo(27, 9);
    page.lineTo(27, 30);
    page.lineTo(6, 30);
    page.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawLine(QPointF(20, 2), QPointF(20, 9));
    p.drawLine(QPointF(20, 9), QPointF(27, 9));
    p.setPen(QPen(QColor(40, 80, 160), 2));
    // Four lines of writing, at y = 13, 17, 21 and 25.
    for (int y = 13; y <= 25; y += 4)
        p.drawLine(QPointF(10, y), QPointF(23, y));
}

}  // namespace

QIcon toolbarImage(int button) {
    // After this test only 7 can reach the default branch below.
    if (button < 1 || button > 7 || button == 2) return {};
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (button) {
        case 1:
            warningSign(p);
            break;
        case 3:
            locationMark(p);
            break;
        case 4:
            forwardArrow(p);
            break;
        case 5:
            magnifier(p, false);
            break;
        case 6:
            magnifier(p, true);
            break;
        default:
            writtenPage(p);
            break;
    }
    // The painter lets go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pm);
}

}  // namespace tarvik
