#include "ui/extras/frmsplash1.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "platform/twips.h"
#include "ui/extras/logo.h"
#include "version.h"

namespace tarvik {

namespace {

QFont arial(double points, bool bold = false) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

}  // namespace

frmSplash1::frmSplash1() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplash1"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setFixedSize(twipsToPixels(7215), twipsToPixels(3375));
    const int w = width(), h = height();

    auto label = [this](const char* name, const QFont& font, Qt::Alignment align) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);  // error lines come from outside
        l->setFont(font);
        l->setAlignment(align);
        return l;
    };
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(productLogo(twipsToPixels(1800)));
    imgLogo->setGeometry(twipsToPixels(300), 0, twipsToPixels(1800), twipsToPixels(1800));

    const int left = twipsToPixels(2400), right = w - twipsToPixels(240), textWidth = right - left;
    const Qt::Alignment rightAligned = Qt::AlignRight | Qt::AlignVCenter;
    lblCompanyProduct = label("lblCompanyProduct", arial(18, true), rightAligned);
    lblCompanyProduct->setGeometry(left, twipsToPixels(240), textWidth, twipsToPixels(480));
    lblProductName = label("lblProductName", arial(32.25, true), rightAligned);
    lblProductName->setGeometry(left, twipsToPixels(700), textWidth, twipsToPixels(840));
    lblPlatform = label("lblPlatform", arial(15.75, true), rightAligned);
    lblPlatform->setGeometry(left, twipsToPixels(1540), textWidth, twipsToPixels(400));
    lblVersion = label("lblVersion", arial(12, true), rightAligned);
    lblVersion->setGeometry(left, twipsToPixels(1940), textWidth, twipsToPixels(330));
    // The progress stands in the text column, clear of the logo beside it; the last error line takes the
    // whole width under the logo.
    lblWarning = label("lblWarning", arial(8.25), Qt::AlignLeft | Qt::AlignVCenter);
    lblWarning->setGeometry(left, twipsToPixels(2330), textWidth, twipsToPixels(250));
    lblWarning->setText(QStringLiteral("Starting Program..."));
    Label1 = label("Label1", arial(8.25), Qt::AlignLeft | Qt::AlignTop);
    Label1->setWordWrap(true);
    Label1->setStyleSheet(QStringLiteral("color: #b00000"));
    Label1->setGeometry(twipsToPixels(300), twipsToPixels(2580), w - twipsToPixels(540), twipsToPixels(420));
    lblCompany = label("lblCompany", arial(8.25), rightAligned);
    lblCompany->setGeometry(twipsToPixels(300), h - twipsToPixels(340), w - twipsToPixels(540),
                            twipsToPixels(250));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);

    Form_Load();
}

// The load: fills the labels from the title, the version numbers and the version information, frames the
// form, centres the logo and shows the form at once. Failures reach the caller.
void frmSplash1::Form_Load() {
    const QString title = QString::fromLatin1(kAppTitle);
    setWindowTitle(title);
    lblVersion->setText(
        QStringLiteral("Version %1.%2 Build %3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision));
    lblProductName->setText(title);
    lblCompanyProduct->setText(QString::fromLatin1(kCompanyName));
    lblCompany->setText(QString::fromLatin1(kLegalCopyright) + QLatin1Char(' ') +
                        QString::fromLatin1(kCompanyName));
    Image1->setGeometry(0, 0, width(), height());
    Image1->raise();
    Label1->setText(QString());
    imgLogo->move(imgLogo->x(), (height() - imgLogo->height()) / 2);

    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
    show();
    waitUntilShown();
    repaint();
}

// The window system maps a new window and asks for its contents a moment after show(); until then a repaint
// draws nothing, and start-up, which goes on in this thread, would close the splash before the event loop
// ever painted it. So the splash waits for that moment (a round trip to the display, at most a second), with
// the user's input held back meanwhile.
void frmSplash1::waitUntilShown() {
    QWindow* window = windowHandle();
    if (!window) return;
    QTimer wake;  // lets the wait below look at the clock at least every 20 ms
    wake.start(20);
    QElapsedTimer waited;
    waited.start();
    while (!window->isExposed() && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

// A new text repaints its own label at once (the rest of the form is as it was painted).
void frmSplash1::setProgress(const QString& text) {
    lblWarning->setText(text);
    lblWarning->repaint();
}

void frmSplash1::showError(const QString& text) {
    Label1->setText(text);
    Label1->repaint();
}

}  // namespace tarvik
