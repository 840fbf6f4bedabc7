#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "core/eventlog.h"
#include "ui/dialogs/selectallbox.h"

namespace tarvik {

// The settings password prompt, shown modally by the OK of a settings dialog while a password is set.
// Each showing starts with an empty entry and the error text hidden. OK with the right entry sets Pass to
// it and hides the prompt; a wrong entry shows "Invalid Password" with the information beep and keeps the
// prompt open; Cancel (or Esc) sets Pass to "" ("1" while no password is set), the close box to "".
class frmPass : public QDialog {
    Q_OBJECT
public:
    // `settingsPassword` is the stored form the entry is checked against; it must outlive the prompt.
    frmPass(const std::string& settingsPassword, EventLog& log, Beeper& beeper, QWidget* owner = nullptr);
    ~frmPass() override;

    QString Pass;  // the result of the last showing; the caller empties it once read

    QLabel* Label1;
    QLabel* Label2;  // "Invalid Password"
    SelectAllBox* Text1;
    QPushButton* Command1;  // OK
    QPushButton* Command2;  // Cancel

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;  // the close box (Esc is the Cancel button)

private:
    void ok();
    void cancel();

    const std::string& settingsPassword_;
    EventLog& log_;
    Beeper& beeper_;
};

// The gate at the start of a settings dialog's OK: true when no settings password is set, or when the
// prompt, shown modally over `dialog`, was given the right one. Otherwise the OK must end at once, without
// a message. Every call asks again; nothing of the entry is kept.
bool askSettingsPassword(QWidget* dialog, const std::string& settingsPassword, EventLog& log, Beeper& beeper);

}  // namespace tarvik
