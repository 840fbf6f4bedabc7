#include "ui/dialogs/frmpass.h"

#include <QKeyEvent>

#include "core/guard.h"
#include "platform/twips.h"
#include "ui/dialogs/passwordform.h"
#include "ui/dialogs/settingspassword.h"

namespace tarvik {

frmPass::frmPass(const std::string& settingsPassword, EventLog& log, Beeper& beeper, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settingsPassword_(settingsPassword),
      log_(log),
      beeper_(beeper) {
    setObjectName(QStringLiteral("frmPass"));
    setWindowTitle(QStringLiteral("Password"));
    setFont(formFont());
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Enter Password"), this);
    placeInTwips(Label1, "Label1", 240, 240, 1455, 255);
    Label2 = errorLabel(QStringLiteral("Invalid Password"), this);
    placeInTwips(Label2, "Label2", 2040, 240, 1935, 255);
    Text1 = makePasswordBox(this);
    placeInTwips(Text1, "Text1", 240, 480, 3735, 285);
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    placeInTwips(Command1, "Command1", 1680, 960, 1095, 345);
    Command1->setDefault(true);
    Command1->setAutoDefault(false);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    placeInTwips(Command2, "Command2", 2880, 960, 1095, 345);
    Command2->setAutoDefault(false);
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Command2);

    connect(Text1, &QLineEdit::textChanged, this, [this] { silently([&] { Label2->hide(); }); });
    connect(Command1, &QPushButton::clicked, this, [this] { ok(); });
    connect(Command2, &QPushButton::clicked, this, [this] { cancel(); });

    setFixedSize(twipsToPixels(4245), twipsToPixels(1455));
}

frmPass::~frmPass() {
    Text1->clear();
}

// Every showing starts afresh: nothing typed earlier is visible.
void frmPass::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    guarded(log_, "frmPassword_Activate", [&] { Text1->clear(); });
    guarded(log_, "frmPassword_Activate", [&] { Text1->setFocus(Qt::OtherFocusReason); });
    guarded(log_, "frmPassword_Activate", [&] { Label2->hide(); });
}

void frmPass::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        Command2->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void frmPass::ok() {
    bool right = false;
    silently([&] { right = checkSettingsPassword(settingsPassword_, Text1->text()); });
    if (right) {
        silently([&] { Pass = Text1->text(); });
        silently([&] { Text1->clear(); });
        silently([&] { accept(); });
        return;
    }
    silently([&] { Label2->show(); });
    silently([&] { beeper_.beep(Beep::Information); });
}

void frmPass::cancel() {
    silently([&] { Pass = settingsPassword_.empty() ? QStringLiteral("1") : QString(); });
    silently([&] { Text1->clear(); });
    silently([&] { QDialog::reject(); });
}

void frmPass::reject() {
    silently([&] { Pass.clear(); });
    silently([&] { Text1->clear(); });
    silently([&] { QDialog::reject(); });
}

bool askSettingsPassword(QWidget* dialog, const std::string& settingsPassword, EventLog& log,
                         Beeper& beeper) {
    if (settingsPassword.empty()) return true;
    bool right = false;
    {
        frmPass prompt(settingsPassword, log, beeper, dialog);
        prompt.exec();
        if (dialog) dialog->repaint();
        right = checkSettingsPassword(settingsPassword, prompt.Pass);
        prompt.Pass.clear();
    }
    return right;
}

}  // namespace tarvik
