#include "ui/extras/logo.h"

#include <QPainter>
#include <QPainterPath>

namespace tarvik {

// A rounded blue square holding a white "T" over a road line: drawn, so no picture file is needed.
QPixmap productLogo(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 70, 140));
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.15, size * 0.15);
    p.setBrush(Qt::white);
    const double u = size / 10.0;
    p.drawRect(QRectF(2 * u, 2 * u, 6 * u, 1.4 * u));
    p.drawRect(QRectF(4.3 * u, 2 * u, 1.4 * u, 5 * u));
    p.setBrush(QColor(255, 200, 0));
    p.drawRect(QRectF(2 * u, 7.8 * u, 6 * u, 0.6 * u));
    return pm;
}

}  // namespace tarvik
