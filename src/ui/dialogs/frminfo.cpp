#include "ui/dialogs/frminfo.h"

#include <QApplication>
#include <QScreen>

#include "core/guard.h"
#include "platform/twips.h"
#include "version.h"

namespace tarvik {

frmInfo::frmInfo(Beeper& beeper, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      beeper_(beeper) {
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setFont(formFont());
    setModal(true);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);  // messages carry paths and error texts from outside
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(twipsToPixels(195), twipsToPixels(240), twipsToPixels(4665), twipsToPixels(210));

    Command1 = new QPushButton(QStringLiteral("Ok"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsToPixels(1920), twipsToPixels(840), twipsToPixels(1215), twipsToPixels(345));
    Command1->setDefault(true);  // Enter; Esc closes the box through QDialog's reject as well
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(twipsToPixels(5055), twipsToPixels(1290));

    QApplication::setOverrideCursor(Qt::ArrowCursor);
}

frmInfo::~frmInfo() {
    QApplication::restoreOverrideCursor();
}

void frmInfo::update(bool beep) {
    silently([&] {
        int width = Label1->width();
        int height = std::max(twipsToPixels(210), Label1->heightForWidth(width));
        Label1->resize(width, height);
    });
    silently([&] { Command1->move(Command1->x(), Label1->y() + Label1->height() + twipsToPixels(200)); });
    silently([&] { setFixedSize(width(), Command1->y() + twipsToPixels(495)); });
    silently([&] {
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen) move(screen->availableGeometry().center() - rect().center());
    });
    if (beep) silently([&] { beeper_.beep(Beep::Warning); });
}

}  // namespace tarvik
