#pragma once

#include <QWidget>
#include <functional>

namespace tarvik {

// A splitter bar of the main window: an invisible strip (it paints nothing, so only its mouse pointer
// shows it) that hands its mouse presses, moves and releases, in pixels relative to itself, to the window.
// After a press it receives every mouse event until the button is released.
class SplitterBar : public QWidget {
    Q_OBJECT
public:
    SplitterBar(Qt::CursorShape cursor, QWidget* parent, const char* name);

    std::function<void(Qt::MouseButton button, QPoint at)> onDown;
    std::function<void(QPoint at)> onMove;
    std::function<void(Qt::MouseButton button, QPoint at)> onUp;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace tarvik
