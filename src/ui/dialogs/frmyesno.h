#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "core/eventlog.h"

namespace tarvik {

// The yes/no box. Set Label1's text, defaultYes and cancelYes, call update(), exec() with the calling
// window as parent, then read responseYes. Every answer only hides the box (the caller destroys it):
// Yes or No clicked, Alt+Y or Alt+N, the keys Y and N, Enter on the default and Esc on the cancel
// button; the close box answers cancelYes.
class frmYesNo : public QDialog {
    Q_OBJECT
public:
    explicit frmYesNo(EventLog& log, QWidget* owner = nullptr);

    // Lays the box out for the label's text and makes the default and cancel buttons.
    void update();

    bool responseYes = false;
    bool defaultYes = false;  // Yes is the default button and gets the focus
    bool cancelYes = false;   // Yes is the cancel button and the close box's answer

    QLabel* Label1;
    QPushButton* Command1;  // Yes
    QPushButton* Command2;  // No

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void answer(bool yes);

    EventLog& log_;
    QPushButton* cancelButton_;
};

}  // namespace tarvik
