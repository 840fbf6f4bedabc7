#include "ui/dialogs/frmnewpass.h"

#include "core/guard.h"
#include "platform/twips.h"
#include "ui/dialogs/passwordform.h"
#include "ui/dialogs/frminfo.h"
#include "ui/dialogs/settingspassword.h"

namespace tarvik {

namespace {

constexpr const char* kGeneral = "GENERAL";
constexpr const char* kSettingsKey = "Settings";

}  // namespace

frmNewPass::frmNewPass(Settings& settings, SettingsIO& settingsIO, EventLog& log, Beeper& beeper,
                       QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settings_(settings),
      settingsIO_(settingsIO),
      log_(log),
      beeper_(beeper) {
    setObjectName(QStringLiteral("frmNewPass"));
    setWindowTitle(QStringLiteral("Change Password"));
    setFont(formFont());
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Old Password"), this);
    placeInTwips(Label1, "Label1", 240, 240, 1455, 255);
    Label2 = errorLabel(QStringLiteral("Invalid Old Password"), this);
    placeInTwips(Label2, "Label2", 2040, 240, 1935, 255);
    Text1 = makePasswordBox(this);
    placeInTwips(Text1, "Text1", 240, 480, 3735, 285);
    Label3 = new QLabel(QStringLiteral("New Password"), this);
    placeInTwips(Label3, "Label3", 240, 840, 1455, 255);
    Text2 = makePasswordBox(this);
    placeInTwips(Text2, "Text2", 240, 1080, 3735, 285);
    Label4 = new QLabel(QStringLiteral("Repeat New Password"), this);
    placeInTwips(Label4, "Label4", 240, 1440, 1815, 255);
    Label5 = errorLabel(QStringLiteral("Password Incorrect"), this);
    placeInTwips(Label5, "Label5", 2040, 1440, 1935, 255);
    Text3 = makePasswordBox(this);
    placeInTwips(Text3, "Text3", 240, 1680, 3735, 285);
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    placeInTwips(Command1, "Command1", 1680, 2160, 1095, 345);
    Command1->setDefault(true);
    Command1->setAutoDefault(false);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    placeInTwips(Command2, "Command2", 2880, 2160, 1095, 345);
    Command2->setAutoDefault(false);
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Command1);
    setTabOrder(Command1, Command2);

    connect(Text1, &QLineEdit::textChanged, this, [this] { silently([&] { Label2->hide(); }); });
    connect(Text2, &QLineEdit::textChanged, this, [this] { silently([&] { Label5->hide(); }); });
    connect(Text3, &QLineEdit::textChanged, this, [this] { silently([&] { Label5->hide(); }); });
    connect(Command1, &QPushButton::clicked, this, [this] { ok(); });
    // Cancel, Esc and the close box all reject: nothing changes.
    connect(Command2, &QPushButton::clicked, this, [this] { silently([&] { reject(); }); });

    setFixedSize(twipsToPixels(4215), twipsToPixels(2655));
}

frmNewPass::~frmNewPass() {
    Text1->clear();
    Text2->clear();
    Text3->clear();
}

void frmNewPass::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    guarded(log_, "frmPassword_Load", [&] {
        Text1->clear();
        Text2->clear();
        Text3->clear();
    });
    guarded(log_, "frmPassword_Load", [&] {
        Label2->hide();
        Label5->hide();
    });
    guarded(log_, "frmPassword_Load", [&] { Text1->setFocus(Qt::OtherFocusReason); });
}

void frmNewPass::ok() {
    bool oldRight = false;
    silently([&] { oldRight = checkSettingsPassword(settings_.settingsPassword, Text1->text()); });
    if (!oldRight) {
        silently([&] { Label2->show(); });
        silently([&] { Text1->setFocus(Qt::OtherFocusReason); });
        silently([&] { Text1->selectAll(); });
        silently([&] { beeper_.beep(Beep::Information); });
        return;
    }
    bool repeated = false;
    silently([&] { repeated = Text3->text() == Text2->text(); });
    if (!repeated) {
        silently([&] { Label5->show(); });
        silently([&] { beeper_.beep(Beep::Information); });
        silently([&] { Text3->setFocus(Qt::OtherFocusReason); });
        silently([&] { Text3->selectAll(); });
        return;
    }
    std::string stored;
    silently([&] { stored = Text2->text().isEmpty() ? std::string() : hashSettingsPassword(Text2->text()); });
    if (!store(stored)) {
        frmInfo info(beeper_, this);
        info.Label1->setText(QStringLiteral("Could not save the settings password"));
        info.update(true);
        info.exec();
        return;
    }
    silently([&] { accept(); });
}

// Writes the new stored form and reads it back, since the store reports a failed write only in the event
// log: the password in force must be the one the next start will read. On a failure the old one stays.
bool frmNewPass::store(const std::string& stored) {
    bool saved = false;
    silently([&] {
        settingsIO_.WriteSetting(kGeneral, kSettingsKey, stored);
        saved = settingsIO_.GetSettingStr(kGeneral, kSettingsKey, "") == stored;
    });
    if (saved) settings_.settingsPassword = stored;
    return saved;
}

}  // namespace tarvik
