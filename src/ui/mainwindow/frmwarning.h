#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace tarvik {

class EmergencyTrigger;
struct CountdownStep;

// The emergency countdown window: shown modally over the main window by the emergency command, it counts
// down every half second and fires the emergency, unless "Close", Esc or the close box cancels it first.
// The window only forwards: its load, its timer's ticks, its buttons and its unload go to the trigger,
// which says what to show and when the emergency has fired. It is closed with done() from inside its own
// exec() (by itself, or through closeCountdown() of the trigger's view) and deleted by whoever showed it.
class frmWarning : public QDialog {
    Q_OBJECT
public:
    frmWarning(EmergencyTrigger& trigger, QWidget* owner);

    void Timer1_Timer();
    void Command2_Click();  // "Trigger &Now"

    // The unload: runs the trigger's unload once, however the window closes.
    void done(int r) override;

    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Command1;  // "Close"
    QPushButton* Command2;  // "Trigger &Now"
    QTimer* Timer1;

private:
    void Form_Load();
    void apply(const CountdownStep& step);

    EmergencyTrigger& trigger_;
    bool unloaded_ = false;
};

}  // namespace tarvik
