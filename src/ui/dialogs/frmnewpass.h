#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "core/eventlog.h"
#include "core/settings.h"
#include "core/settingsio.h"
#include "ui/dialogs/selectallbox.h"

namespace tarvik {

// The settings password change dialog, opened modally from the Options dialog. The old password (empty
// while none is set) and the new one twice; an empty new password removes the password. A change is
// stored at once, in `Settings::settingsPassword` and in [GENERAL] Settings, in the hash form with a new
// salt (this also replaces a clear-text password of an earlier version). When the settings file does not
// take the new value (read back after the write), the old password stays in force and the dialog says
// "Could not save the settings password".
class frmNewPass : public QDialog {
    Q_OBJECT
public:
    frmNewPass(Settings& settings, SettingsIO& settingsIO, EventLog& log, Beeper& beeper,
               QWidget* owner = nullptr);
    ~frmNewPass() override;

    QLabel* Label1;  // "Old Password"
    QLabel* Label2;  // "Invalid Old Password"
    SelectAllBox* Text1;
    QLabel* Label3;  // "New Password"
    SelectAllBox* Text2;
    QLabel* Label4;  // "Repeat New Password"
    QLabel* Label5;  // "Password Incorrect"
    SelectAllBox* Text3;
    QPushButton* Command1;  // OK
    QPushButton* Command2;  // Cancel

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ok();
    bool store(const std::string& stored);

    Settings& settings_;
    SettingsIO& settingsIO_;
    EventLog& log_;
    Beeper& beeper_;
};

}  // namespace tarvik
