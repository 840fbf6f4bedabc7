#include "ui/mainwindow/captionbar.h"

#include <QPainter>
#include <cmath>

namespace tarvik {

CaptionBar::CaptionBar(const QString& caption, QWidget* parent, const char* name)
    : QWidget(parent), caption_(caption) {
    setObjectName(QLatin1String(name));
    setFont(QFont(QStringLiteral("Liberation Sans"), 9));  // metric-compatible with Arial
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CaptionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());

    // The caption's top-left corner at (90, 30) twips.
    const double tx = 1440.0 / logicalDpiX(), ty = 1440.0 / logicalDpiY();
    const QFontMetrics fm(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QPointF(std::round(90 / tx), std::round(30 / ty) + fm.ascent()), caption_);

    // Outlines from corner to corner, both corners included: one-pixel fills, which cost a fraction of
    // what pen strokes do.
    auto box = [&p](int x1, int y1, int x2, int y2, const QColor& colour) {
        p.fillRect(x1, y1, x2 - x1 + 1, 1, colour);
        p.fillRect(x1, y2, x2 - x1 + 1, 1, colour);
        p.fillRect(x1, y1, 1, y2 - y1 + 1, colour);
        p.fillRect(x2, y1, 1, y2 - y1 + 1, colour);
    };
    const int r = width() - 1, b = height() - 1;
    box(0, 0, r, b, Qt::white);
    box(1, 1, r, b, Qt::white);
    box(0, 0, r - 1, b - 1, QColor(128, 128, 128));
}

}  // namespace tarvik
