/*
 * Builds a frameless, fixed-size startup window once, in the constructor, and afterwards changes
 * only the texts of two of its labels. Both setters store the new text and repaint before they
 * return, so it can show even while the calling startup code keeps the event loop from running.
 */
#include "ui/mainwindow/frmsplash1.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include "version.h"

namespace tarvik {

frmSplash1::frmSplash1() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplash1"));
    // Closing the splash only hides it. It has no parent widget either, so whoever creates it must
    // also delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* title = new QLabel(QString::fromLatin1(kAppTitle), this);
    QFont big(QStringLiteral("Liberation Sans"), 24, QFont::Bold);
    title->setFont(big);
    auto* version = new QLabel(
        QStringLiteral("Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision), this);

    lblWarning = new QLabel(QStringLiteral("Starting Program..."), this);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setTextFormat(Qt::PlainText);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);  // failure texts come from outside
    Label1->setWordWrap(true);
    Label1->setStyleSheet(QStringLiteral("color: #b00000"));

    for (QLabel* l : {title, version})
        l->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addSpacing(16);
    layout->addWidget(lblWarning);
    layout->addWidget(Label1);
    setFixedSize(420, 220);
    setStyleSheet(QStringLiteral("frmSplash1 { background: white; border: 1px solid #606060; }"));
}

void frmSplash1::setProgress(const QString& text) {
    lblWarning->setText(text);
    repaint();
}

void frmSplash1::showError(const QString& text) {
    // Replaces the previous text, so only the latest failure is visible.
    Label1->setText(text);
    repaint();
}

}  // namespace tarvik
