/*
 * Forwards mouse events to optional callbacks and accepts each one whether or not a callback is
 * set, so that it does not go on to the parent widget.
 */
#include "ui/mainwindow/splitterbar.h"

#include <QMouseEvent>

namespace tarvik {

SplitterBar::SplitterBar(Qt::CursorShape cursor, QWidget* parent, const char* name) : QWidget(parent) {
    setObjectName(QLatin1String(name));
    setCursor(cursor);
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
    if (onDown) onDown(event->button(), event->position().toPoint());
    event->accept();
}

// Mouse tracking is not turned on here.
void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
    if (onMove) onMove(event->position().toPoint());
    event->accept();
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* event) {
    if (onUp) onUp(event->button(), event->position().toPoint());
    event->accept();
}

}  // namespace tarvik
