#include "ui/extras/frmabout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "ui/extras/logo.h"
#include "version.h"

namespace tarvik {

namespace {

// Geometry in pixels at 96 DPI (the form's twips divided by 15).
constexpr int kWidth = 380, kHeight = 190;

QFont labelFont() {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(8.25);
    return f;
}

template <typename F>
void ignoringFailures(F&& fn) {
    try {
        fn();
    } catch (...) {
    }
}

}  // namespace

frmAbout::frmAbout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmAbout"));
    // A fixed-size dialog without minimise and maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kWidth, kHeight);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setFrameStyle(QFrame::Box | QFrame::Plain);
    Image2->setScaledContents(true);
    Image2->setPixmap(productLogo(64));
    Image2->setGeometry(12, 12, 64, 64);

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblTitle->setWordWrap(true);
    lblTitle->setGeometry(90, 12, kWidth - 102, 110);

    const QColor lineColours[2] = {Qt::white, QColor(160, 160, 160)};
    for (int i = 0; i < 2; ++i) {
        Line1[i] = new QWidget(this);
        Line1[i]->setObjectName(QStringLiteral("Line1_%1").arg(i));
        Line1[i]->setAutoFillBackground(true);
        QPalette pal = Line1[i]->palette();
        pal.setColor(QPalette::Window, lineColours[i]);
        Line1[i]->setPalette(pal);
    }
    Line1[1]->setGeometry(8, 130, kWidth - 16, 1);
    Line1[0]->setGeometry(9, 131, kWidth - 16, 2);  // 15 twips lower and further right, two pixels thick

    lblDisclaimer = new QLabel(this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setTextFormat(Qt::PlainText);
    lblDisclaimer->setGeometry(12, 140, 240, 36);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(kWidth - 100, 145, 88, 26);
    cmdOK->setDefault(true);  // Enter; Escape rejects the dialog, which closes it as well
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    for (QLabel* l : {lblTitle, lblDisclaimer}) {
        l->setFont(labelFont());
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(pal);
    }
    Form_Load();

    // Centred on the screen.
    if (const QScreen* s = owner ? owner->screen() : QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

// Each step on its own: a label whose filling fails keeps its previous text.
void frmAbout::Form_Load() {
    const QString title = QString::fromLatin1(kAppTitle);
    ignoringFailures([&] { setWindowTitle(QStringLiteral("About ") + title); });
    ignoringFailures([&] {
        lblTitle->setText(title +
                          QStringLiteral(" Version %1.%2 Build %3\n")
                              .arg(kVersionMajor)
                              .arg(kVersionMinor)
                              .arg(kVersionRevision) +
                          QString::fromLatin1(kFileDescription) + QStringLiteral("\n\n") +
                          QString::fromLatin1(kLegalCopyright) + QLatin1Char(' ') +
                          QString::fromLatin1(kCompanyName));
    });
    ignoringFailures([&] {
        lblDisclaimer->setText(QString::fromLatin1(kWebLine) + QLatin1Char('\n') +
                               QString::fromLatin1(kMailLine));
    });
}

}  // namespace tarvik
