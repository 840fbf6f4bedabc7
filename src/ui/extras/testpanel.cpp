#include "ui/extras/testpanel.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cmath>

#include "position/gpsemulation.h"
#include "position/nmea.h"

namespace tarvik {

TestPanel::TestPanel(Positioning& positioning, TimeHelpers& time, Link& link, QWidget* parent)
    : QFrame(parent), positioning_(positioning), time_(time), link_(link) {
    setObjectName(QStringLiteral("Frame4"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAutoFillBackground(true);
    hide();

    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    auto check = [this](const char* name, const char* caption) {
        auto* c = new QCheckBox(QLatin1String(caption), this);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    Slider2 = new QSlider(Qt::Horizontal, this);
    Slider2->setObjectName(QStringLiteral("Slider2"));
    Slider2->setRange(0, 120);
    Text2 = new QLineEdit(QStringLiteral("000"), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setMaxLength(7);
    Slider1 = new QSlider(Qt::Horizontal, this);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setRange(0, 20);  // 2^n stays far below 2^31
    const char* arrows[4] = {"UP", "DOWN", "LEFT", "RIGHT"};
    for (int i = 0; i < 4; ++i) {
        Command6[i] = button(QStringLiteral("Command6_%1").arg(i).toLatin1().constData(), arrows[i]);
        connect(Command6[i], &QPushButton::clicked, this, [this, i] { Command6_Click(i); });
    }
    Check3 = check("Check3", "Valid");
    Check3->setChecked(true);
    Check2 = check("Check2", "Old Time");
    Check2->setVisible(false);
    Command7 = button("Command7", "SEND");
    Check1 = check("Check1", "Block");
    Command2 = button("Command2", "Command2");
    Command3 = button("Command3", "To Terminal");
    Command4 = button("Command4", "Read");
    Command5 = button("Command5", "No Term");
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { queueTestMessage(TestButton::Command2); });
    connect(Command3, &QPushButton::clicked, this, [this] { queueTestMessage(TestButton::ToTerminal); });
    connect(Command4, &QPushButton::clicked, this, [this] { queueTestMessage(TestButton::Read); });
    connect(Command5, &QPushButton::clicked, this, [this] { queueTestMessage(TestButton::NoTerm); });

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(4);
    grid->addWidget(new QLabel(QStringLiteral("Speed"), this), 0, 0);
    grid->addWidget(Slider2, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Heading"), this), 0, 3);
    grid->addWidget(Text2, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Step"), this), 1, 0);
    grid->addWidget(Slider1, 1, 1, 1, 2);
    grid->addWidget(Command6[0], 1, 3);
    grid->addWidget(Command6[1], 1, 4);
    grid->addWidget(Command6[2], 2, 3);
    grid->addWidget(Command6[3], 2, 4);
    grid->addWidget(Check3, 2, 0);
    grid->addWidget(Check2, 2, 1);
    grid->addWidget(Command7, 2, 2);
    grid->addWidget(Check1, 3, 0);
    grid->addWidget(Command2, 3, 1);
    grid->addWidget(Command3, 3, 2);
    grid->addWidget(Command4, 3, 3);
    grid->addWidget(Command5, 3, 4);

    Timer6 = new QTimer(this);
    Timer6->setObjectName(QStringLiteral("Timer6"));
    Timer6->setInterval(1000);
    connect(Timer6, &QTimer::timeout, this, [this] { emulateGPS(); });

    if (parent) parent->installEventFilter(this);
}

void TestPanel::showEmulation() {
    if (QWidget* host = parentWidget()) {
        host->setAutoFillBackground(true);
        QPalette pal = host->palette();
        pal.setColor(QPalette::Window, Qt::red);
        host->setPalette(pal);
    }
    adjustSize();
    placeInHost();
    show();
    raise();
}

void TestPanel::placeInHost() {
    if (QWidget* host = parentWidget()) move(std::max(0, host->width() - width()), 0);
}

// The host's panes are placed without a layout: the panel keeps to the top right corner above them.
bool TestPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        placeInHost();
        raise();
    }
    return QFrame::eventFilter(watched, event);
}

std::string TestPanel::emulateGPS() {
    DateTime t = time_.clock().localNow();
    if (Check2->isChecked()) t = t.addSeconds(-600);
    if (lat == 0 && lon == 0) {
        lat = 35.714;
        lon = -83.5126;
    }
    speed = Slider2->value();
    const double typed = nmeaNumber(Text2->text().toStdString());
    heading = std::isfinite(typed) ? typed : 0;
    const std::string sentence = emulatedRmcSentence(EmulatedFix{.utc = time_.timeToUTC(t),
                                                                 .valid = Check3->isChecked(),
                                                                 .lat = lat,
                                                                 .lon = lon,
                                                                 .speed = speed,
                                                                 .heading = heading});
    positioning_.parseGPS(sentence);
    return sentence;
}

void TestPanel::Command6_Click(int index) {
    const double step = emulationStep(Slider1->value());
    switch (index) {
        case 0:
            lat += step;
            break;
        case 1:
            lat -= step;
            break;
        case 2:
            lon -= step;
            break;
        case 3:
            lon += step;
            break;
        default:
            return;
    }
    link_.pollRequest = true;
    emulateGPS();
}

void TestPanel::Command7_Click() {
    emulateGPS();
    link_.pollRequest = true;
}

// Test messages go out before everything else (priority 0) and are kept in the outbox.
void TestPanel::queueTestMessage(TestButton button) {
    const TestMessage m = testMessage(button, link_.lastTag11, link_.lastTag12);
    link_.formBlock(m.type, 0, m.text, 0, 0, positioning_.currentFix, true, "");
}

bool TestPanel::blockAcknowledgements() const {
    return Check1->isChecked();
}

bool gpsEmulationSwitchedOn() {
    const QString v = qEnvironmentVariable("TARVIK_GPS_EMULATION").trimmed();
    return !v.isEmpty() && v != QLatin1String("0") &&
           v.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

}  // namespace tarvik
