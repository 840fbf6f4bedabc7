#pragma once

#include <QIcon>

class QAction;

#include "position/emergency.h"

namespace tarvik {

class Form1;
class frmWarning;

// The emergency as the main window shows it: the check mark of emgChoice, toolbar button 1 pressed and its
// image (12 active, 13 normal), the event log's colours, and the countdown window frmWarning, shown modally
// with the main window as owner.
class FormEmergencyView : public EmergencyView {
public:
    explicit FormEmergencyView(Form1& form);

    // The trigger whose countdown the window runs; set once, before the first command.
    EmergencyTrigger* trigger = nullptr;

    void setMenuChecked(bool on) override;
    void setButton(bool pressed, int image) override;
    void setLogColours(bool alarm) override;
    void showCountdown() override;
    void closeCountdown() override;
    void flashMainWindow() override;

    int image = kImageNormal;                             // the image toolbar button 1 shows
    frmWarning* countdown() const { return countdown_; }  // the open countdown window, if any

private:
    static void keepShown(QAction* action, const bool& shown);

    Form1& form_;
    bool checked_ = false, pressed_ = false;
    QIcon normal_, active_;
    frmWarning* countdown_ = nullptr;
};

}  // namespace tarvik
