/*
 * Lays out the countdown dialog, feeds the trigger with its events and shows whatever step comes
 * back. The constructor ends in Form_Load(), which loads the countdown, stacks the controls and
 * starts the timer. Each tick, like the trigger button, fetches a CountdownStep that apply() turns
 * into window title, big label and, once fired, accept(). Both accept() and reject() end in
 * done(), where the timer stops and the countdown is unloaded.
 */
#include "ui/mainwindow/frmwarning.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "core/guard.h"
#include "platform/twips.h"
#include "position/emergency.h"

namespace tarvik {

namespace {
constexpr int kWidth = 4575, kHeight = 1710;  // twips, as designed
constexpr int kMargin = 120;
constexpr int kButtonWidth = 1215, kButtonHeight = 345;
}  // namespace

frmWarning::frmWarning(EmergencyTrigger& trigger, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      trigger_(trigger) {
    setObjectName(QStringLiteral("frmWarning"));
    setWindowTitle(QStringLiteral("Emergency Trigger"));
    setFont(formFont());
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Emergency Trigger "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    QFont big(QStringLiteral("Arial"));
    big.setPointSize(12);
    big.setBold(true);
    Label1->setFont(big);
    // A label does not paint its palette's Window colour by itself; without this the red
    // background would be missing.
    Label1->setAutoFillBackground(true);
    QPalette alarm = Label1->palette();
    alarm.setColor(QPalette::Window, QColor(255, 0, 0));
    alarm.setColor(QPalette::WindowText, QColor(255, 255, 0));
    Label1->setPalette(alarm);

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    Label2->setAlignment(Qt::AlignCenter);

    Command2 = new QPushButton(QStringLiteral("Trigger &Now"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    // An auto-default button becomes the dialog's default while it has the focus, and Enter would
    // then trigger. With this off, Enter means Close even when the focus is here.
    Command2->setAutoDefault(false);
    Command1 = new QPushButton(QStringLiteral("Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);  // Enter closes; Esc closes through QDialog's reject as well
    connect(Command1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });

    const int inner = kWidth - 2 * kMargin;
    Label1->setGeometry(twipsToPixels(kMargin), twipsToPixels(kMargin), twipsToPixels(inner),
                        twipsToPixels(300));
    // The zero y here and on both buttons is provisional: Form_Load() stacks them once the height
    // of Label1 is known.
    Label2->setGeometry(twipsToPixels(kMargin), 0, twipsToPixels(inner), twipsToPixels(195));
    // Equal space left of, between and right of the buttons: (4575 - 2 * 1215) / 3 = 715 twips, so
    // Command2 starts at 715 and Command1 at 2645.
    const int gap = (kWidth - 2 * kButtonWidth) / 3;
    Command2->setGeometry(twipsToPixels(gap), 0, twipsToPixels(kButtonWidth), twipsToPixels(kButtonHeight));
    Command1->setGeometry(twipsToPixels(2 * gap + kButtonWidth), 0, twipsToPixels(kButtonWidth),
                          twipsToPixels(kButtonHeight));
    setFixedSize(twipsToPixels(kWidth), twipsToPixels(kHeight));

    Form_Load();
}

void frmWarning::Form_Load() {
    silently([&] { trigger_.countdownLoad(); });  // the beep and the ticks to count
    silently([&] { Label2->setText(QStringLiteral("Close this window to cancel trigger")); });
    silently([&] {
        // The big label grows downwards with its text; the rest follows it.
        Label1->resize(Label1->width(), std::max(Label1->height(), Label1->heightForWidth(Label1->width())));
        const int spacing1 = twipsToPixels(200), spacing2 = twipsToPixels(120);
        Label2->move(Label2->x(), Label1->y() + Label1->height() + spacing1);
        Command1->move(Command1->x(), Label2->y() + Label2->height() + spacing2);
        Command2->move(Command2->x(), Command1->y());
        // The 495 twips are the button's height of 345 plus 150 of space below it.
        setFixedSize(width(), Command1->y() + twipsToPixels(495));
    });
    silently([&] {
        // Centres on the owner's screen, or on the primary one without an owner. This uses the
        // window's size, so it has to follow the setFixedSize() above.
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen) move(screen->availableGeometry().center() - rect().center());
    });
    // The first tick at once, then every 500 ms.
    silently([&] {
        Timer1->stop();
        Timer1->setInterval(1);
        Timer1->start();
    });
}

void frmWarning::apply(const CountdownStep& step) {
    // An empty caption or label leaves the text on screen as it is. Closing comes last, after the
    // final texts are set.
    if (!step.caption.empty()) silently([&] { setWindowTitle(QString::fromStdString(step.caption)); });
    if (!step.label.empty()) silently([&] { Label1->setText(QString::fromStdString(step.label)); });
    if (step.fired) silently([&] { accept(); });
}

void frmWarning::Timer1_Timer() {
    // Form_Load() started the timer with 1 ms; the first tick brings it back to the regular pace.
    silently([&] { Timer1->setInterval(500); });
    CountdownStep step;
    silently([&] { step = trigger_.countdownTick(); });
    apply(step);
}

void frmWarning::Command2_Click() {
    CountdownStep step;
    silently([&] { step = trigger_.triggerNow(); });
    apply(step);
}

void frmWarning::done(int r) {
    if (!unloaded_) {
        // Set before the unload call, so that a done() reached from inside countdownUnload()
        // cannot unload a second time.
        unloaded_ = true;
        Timer1->stop();
        silently([&] { trigger_.countdownUnload(); });
    }
    QDialog::done(r);
}

}  // namespace tarvik
