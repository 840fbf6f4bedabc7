#include "ui/mainwindow/steadyscrollbar.h"

#include <QBackingStore>
#include <QEvent>
#include <QPaintEvent>
#include <QStyle>

namespace tarvik {

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

SteadyScrollBar::Look SteadyScrollBar::look() const {
    QStyleOptionSlider o = painted_;
    o.minimum = minimum();
    o.maximum = maximum();
    o.sliderPosition = sliderPosition();
    o.sliderValue = value();
    o.singleStep = singleStep();
    o.pageStep = pageStep();
    o.upsideDown = invertedAppearance();
    Look l;
    l.handle = style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, this);
    l.atMinimum = o.sliderValue == o.minimum;
    l.atMaximum = o.sliderValue == o.maximum;
    l.empty = o.minimum == o.maximum;
    return l;
}

void SteadyScrollBar::sliderChange(SliderChange change) {
    // Before the first paint, while the user drags or holds a part of the bar, and for a style whose bars
    // show themselves on a change, every change repaints at once.
    const bool noted = hasPainted_ && change != SliderOrientationChange && !isSliderDown() &&
                       repeatAction() == SliderNoAction && isVisible() &&
                       !style()->styleHint(QStyle::SH_ScrollBar_Transient, &painted_, this);
    if (!noted) {
        QScrollBar::sliderChange(change);
        return;
    }
    if (checkPending_) return;
    checkPending_ = true;
    if (watched_ != window()) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = window();
        watched_->installEventFilter(this);
    }
    QMetaObject::invokeMethod(this, &SteadyScrollBar::check, Qt::QueuedConnection);
}

bool SteadyScrollBar::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::UpdateRequest && checkPending_) check();
    return QScrollBar::eventFilter(watched, e);
}

void SteadyScrollBar::check() {
    if (!checkPending_) return;
    checkPending_ = false;
    if (look() != shown_) QScrollBar::sliderChange(SliderValueChange);
}

void SteadyScrollBar::paintEvent(QPaintEvent* e) {
    QScrollBar::paintEvent(e);
    // Only a paint into the window's backing store is what the screen shows (not a grab or a render).
    QBackingStore* store = window()->backingStore();
    QPoint offset;
    if (!store || redirected(&offset) != store->paintDevice()) return;
    initStyleOption(&painted_);
    hasPainted_ = true;
    const Look drawn = look();
    if ((QRegion(rect()) - e->region()).isEmpty())
        shown_ = drawn;
    else if (drawn != shown_)
        update();  // a part of the bar was drawn with a look the rest does not show yet
}

}  // namespace tarvik
