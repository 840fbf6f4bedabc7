#include "ui/mainwindow/emergencyview.h"

#include <QAction>
#include <QPainter>
#include <QPalette>
#include <QSignalBlocker>

#include "ui/mainwindow/form1.h"
#include "ui/mainwindow/frmwarning.h"
#include "ui/mainwindow/loglistwidget.h"

namespace tarvik {

namespace {

// Image 12: a red warning sign, the button of an active emergency.
QIcon activeIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(128, 0, 0), 2));
    p.setBrush(QColor(255, 0, 0));
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(QPen(QColor(255, 255, 0), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(16, 8, 16, 18);
    p.drawPoint(16, 24);
    return QIcon(pm);
}

}  // namespace

// Checkable actions show the check mark and the pressed state. A click toggles such an action before the
// command runs; that toggle is taken back at once, so only the emergency code sets what they show.
void FormEmergencyView::keepShown(QAction* action, const bool& shown) {
    action->setCheckable(true);
    QObject::connect(action, &QAction::toggled, action, [action, &shown](bool on) {
        if (on == shown) return;
        const QSignalBlocker block(action);
        action->setChecked(shown);
    });
}

FormEmergencyView::FormEmergencyView(Form1& form) : form_(form), active_(activeIcon()) {
    if (QAction* button = form_.toolbarButton(1)) {
        normal_ = button->icon();
        keepShown(button, pressed_);
    }
    if (form_.emgChoice) keepShown(form_.emgChoice, checked_);
}

void FormEmergencyView::setMenuChecked(bool on) {
    checked_ = on;
    form_.emgChoice->setChecked(on);
}

void FormEmergencyView::setButton(bool pressed, int imageIndex) {
    QAction* button = form_.toolbarButton(1);
    pressed_ = pressed;
    button->setChecked(pressed);
    button->setIcon(imageIndex == kImageActive ? active_ : normal_);
    image = imageIndex;
}

void FormEmergencyView::setLogColours(bool alarm) {
    QPalette pal = form_.List1->palette();
    pal.setColor(QPalette::Base, alarm ? QColor(255, 0, 0) : QColor(255, 255, 255));
    pal.setColor(QPalette::Text, alarm ? QColor(255, 255, 0) : QColor(0, 0, 0));
    form_.List1->setPalette(pal);
}

void FormEmergencyView::showCountdown() {
    if (!trigger || countdown_) return;
    frmWarning box(*trigger, &form_);
    countdown_ = &box;
    box.exec();
    countdown_ = nullptr;
}

void FormEmergencyView::closeCountdown() {
    if (countdown_) countdown_->reject();
}

void FormEmergencyView::flashMainWindow() {
    if (form_.flashWindow) form_.flashWindow();
}

}  // namespace tarvik
