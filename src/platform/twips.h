#pragma once

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QtMath>

namespace tarvik {

// The forms are laid out in twips (1440 to the inch); pixels follow the screen's logical resolution.
inline int twipsToPixels(int twips, const QScreen* screen = nullptr) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return qRound(twips * dpi / 1440.0);
}

// Arial 8.25, the forms' font (Liberation Sans stands in where Arial is not installed).
inline QFont formFont() {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    return f;
}

}  // namespace tarvik
