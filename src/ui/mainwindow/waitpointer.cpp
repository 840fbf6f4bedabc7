#include "ui/mainwindow/waitpointer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarvik {

namespace {

QCursor drawWaitPointer() {
    constexpr int kSize = 32;
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The glass: two triangles meeting at the waist, white with a black outline.
    QPainterPath glass;
    glass.moveTo(9, 5);
    glass.lineTo(23, 5);
    glass.lineTo(17, 16);
    glass.lineTo(23, 27);
    glass.lineTo(9, 27);
    glass.lineTo(15, 16);
    glass.closeSubpath();
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    p.drawPath(glass);
    // Sand: a little left at the top, a heap at the bottom.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 150, 40));
    p.drawPolygon(QPolygonF{QPointF(12.5, 9), QPointF(19.5, 9), QPointF(16, 15)});
    p.drawPolygon(QPolygonF{QPointF(11, 25.5), QPointF(21, 25.5), QPointF(16, 20)});
    // The frame's two bars.
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(7, 2.5, 18, 3), 1, 1);
    p.drawRoundedRect(QRectF(7, 26.5, 18, 3), 1, 1);
    p.end();
    return QCursor(picture, kSize / 2, kSize / 2);
}

}  // namespace

const QCursor& waitPointer() {
    static const QCursor pointer = drawWaitPointer();
    return pointer;
}

}  // namespace tarvik
