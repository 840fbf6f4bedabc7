#include "mainwindow/form1.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include "mainwindow/loglistwidget.h"
#include "mainwindow/statusbar1.h"
#include "version.h"

namespace tarvik {
namespace {

QPixmap lampPicture(QColor colour) {
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::darkGray);
    p.setBrush(colour);
    p.drawEllipse(1, 1, 10, 10);
    return pm;
}

}  // namespace

void PanelLamp::showLit(bool lit) {
    panel_->setPixmap(lampPicture(lit ? lit_ : QColor(Qt::lightGray)));
}

Form1::Form1()
    : statusBar1(new StatusBar1(this)),
      rxView_(statusBar1->panel(QStringLiteral("rx")), QColor(0, 200, 0)),
      txView_(statusBar1->panel(QStringLiteral("tx")), QColor(220, 0, 0)),
      rxLamp(rxView_, 0),
      txLamp(txView_, 1) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setStatusBar(statusBar1);
    rxView_.showLit(false);
    txView_.showLit(false);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    auto* messageView = new QTextEdit(splitter);
    messageView->setObjectName(QStringLiteral("RichTextBox1"));
    messageView->setReadOnly(true);
    List1 = new LogListWidget(splitter);
    splitter->addWidget(messageView);
    splitter->addWidget(List1);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    resize(733, 600);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(200);
}

Form1::~Form1() = default;

void Form1::updateStatus(bool) {
    // Stand-in until the status list lands: nothing to redraw.
}

void Form1::initMap() {
    // Stand-in until the moving map lands: the map stays unloaded, its commands hidden.
    mapLoaded = false;
    update();
}

void Form1::updateMap() {
    update();
}

void Form1::InitHook() {
    // Stand-in until the panic hot key lands: no key is registered.
}

void Form1::closeEvent(QCloseEvent* event) {
    Timer2->stop();
    if (log) log(std::string("<STOP> ") + kAppTitle + " stopped");
    event->accept();
    if (onUnloaded) onUnloaded();
}

}  // namespace tarvik
