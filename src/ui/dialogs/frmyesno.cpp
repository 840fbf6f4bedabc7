#include "ui/dialogs/frmyesno.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "core/guard.h"
#include "platform/twips.h"
#include "version.h"

namespace tarvik {

frmYesNo::frmYesNo(EventLog& log, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      log_(log) {
    setObjectName(QStringLiteral("frmYesNo"));
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setFont(formFont());
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Are you sure you want to exit?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(twipsToPixels(225), twipsToPixels(240), twipsToPixels(2775), twipsToPixels(210));

    Command1 = new QPushButton(QStringLiteral("&Yes"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsToPixels(360), twipsToPixels(1080), twipsToPixels(1215), twipsToPixels(345));
    Command2 = new QPushButton(QStringLiteral("&No"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twipsToPixels(1680), twipsToPixels(1080), twipsToPixels(1215), twipsToPixels(345));
    Command1->setDefault(true);
    cancelButton_ = Command2;
    connect(Command1, &QPushButton::clicked, this, [this] { silently([&] { answer(true); }); });
    connect(Command2, &QPushButton::clicked, this, [this] { silently([&] { answer(false); }); });

    // The box sees every key before its buttons do.
    installEventFilter(this);
    Command1->installEventFilter(this);
    Command2->installEventFilter(this);

    setFixedSize(twipsToPixels(3255), twipsToPixels(1530));
}

void frmYesNo::update() {
    guarded(log_, "frmYesNo_Update", [&] {
        int width = Label1->width();
        Label1->resize(width, std::max(twipsToPixels(210), Label1->heightForWidth(width)));
        int top = Label1->y() + Label1->height() + twipsToPixels(200);
        Command1->move(Command1->x(), top);
        Command2->move(Command2->x(), top);
        setFixedSize(this->width(), top + twipsToPixels(495));
        QPushButton* def = defaultYes ? Command1 : Command2;
        (def == Command1 ? Command2 : Command1)->setDefault(false);
        def->setDefault(true);
        cancelButton_ = cancelYes ? Command1 : Command2;
    });
}

void frmYesNo::answer(bool yes) {
    responseYes = yes;
    hide();  // ends the modal show; the box stays for the caller to read
}

bool frmYesNo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    bool handled = false;
    guarded(log_, "frmYesNo_KeyPress", [&] {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) return;
        if (key->key() == Qt::Key_Escape) {
            silently([&] { cancelButton_->click(); });
            handled = true;
        } else if (key->text() == QLatin1String("Y") || key->text() == QLatin1String("y")) {
            answer(true);
            handled = true;
        } else if (key->text() == QLatin1String("N") || key->text() == QLatin1String("n")) {
            answer(false);
            handled = true;
        }
    });
    return handled;
}

bool frmYesNo::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        guarded(log_, "frmYesNo_Activate", [&] { (defaultYes ? Command1 : Command2)->setFocus(); });
    }
    return QDialog::event(e);
}

void frmYesNo::closeEvent(QCloseEvent* e) {
    // The close box, Alt+F4 and the window menu answer and hide the box; a close of the hidden box
    // (the caller done with it) goes through.
    if (isVisible()) {
        e->ignore();
        silently([&] { answer(cancelYes); });
        return;
    }
    e->accept();
}

}  // namespace tarvik
