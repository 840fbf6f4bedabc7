#pragma once

#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace tarvik {

// A scroll bar that repaints only when what it shows changes. QScrollBar repaints itself on every change
// of its range, page step or value, and the style paints gradients, borders and arrows each time; the bar
// is not opaque, so the window repaints the column under it first. A view that gains a few lines in a turn
// of the event loop changes them several times a turn while the handle often ends where it was: at its
// smallest size at the bottom of a long view, or unmoved in a full event log that adds a line and drops
// the oldest. So a change of range, page step or value is only noted; just before the window repaints (or
// at the end of the turn, when nothing else repaints) the bar compares the handle's place and size and the
// ends reached with what it last drew and repaints when they differ. Everything else (size, style,
// palette, hover, press, focus, a drag) repaints as in any scroll bar.
class SteadyScrollBar : public QScrollBar {
public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Look {
        QRect handle;
        bool atMinimum = false, atMaximum = false, empty = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;  // from the option last painted with the slider's values of now
    void check();       // repaints when the look differs from the one drawn last

    QStyleOptionSlider painted_;  // the style option of the last paint
    Look shown_;
    bool hasPainted_ = false;
    bool checkPending_ = false;
    QPointer<QWidget> watched_;  // the window whose repaint requests run a pending check first
};

}  // namespace tarvik
