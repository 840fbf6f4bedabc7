#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "core/eventlog.h"

namespace tarvik {

// The information box: a message and an Ok button, sized to the message. Set Label1's text, call
// update(), then exec() with the calling window as parent. Enter, Esc and Ok all close it. While it is
// loaded the mouse pointer is the normal arrow; the caller's pointer (an hourglass) comes back after it.
class frmInfo : public QDialog {
    Q_OBJECT
public:
    explicit frmInfo(Beeper& beeper, QWidget* owner = nullptr);
    ~frmInfo() override;

    // Lays the box out for the label's text and centres it on the screen; with `beep` also sounds the
    // exclamation beep.
    void update(bool beep = true);

    QLabel* Label1;
    QPushButton* Command1;

private:
    Beeper& beeper_;
};

}  // namespace tarvik
