#pragma once

#include <QFrame>
#include <string>

#include "core/timehelpers.h"
#include "link/link.h"
#include "link/testmessages.h"
#include "position/positioning.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace tarvik {

// The hidden test panel (Frame4) of the main window: an emulated GPS receiver whose sentences go through
// the real parser, a "Block" box that holds back the link's acknowledgements, and buttons that queue test
// messages. It stays hidden unless GPS emulation was switched on when the main window was made; then
// `Timer6` feeds one $GPRMC sentence a second and `showEmulation` shows the panel on a red window.
class TestPanel : public QFrame {
    Q_OBJECT
public:
    TestPanel(Positioning& positioning, TimeHelpers& time, Link& link, QWidget* parent);

    // Paints the host (the main window's client area) red and shows the panel at its top right corner.
    void showEmulation();

    // Builds one sentence from the panel and hands it to parseGPS; returns the sentence.
    std::string emulateGPS();
    // An arrow button: 0 "UP", 1 "DOWN", 2 "LEFT", 3 "RIGHT".
    void Command6_Click(int index);
    void Command7_Click();
    void queueTestMessage(TestButton button);
    // "Block" is checked: the transmit scheduler drops pending acknowledgements instead of sending them.
    bool blockAcknowledgements() const;

    // The emulated position and motion (degrees, south and west negative; knots; degrees).
    double lat = 0, lon = 0, speed = 0, heading = 0;

    QSlider* Slider2 = nullptr;  // speed in knots
    QLineEdit* Text2 = nullptr;  // heading in degrees
    QSlider* Slider1 = nullptr;  // step exponent of the arrows
    QPushButton* Command6[4] = {};
    QCheckBox* Check3 = nullptr;  // "Valid"
    QCheckBox* Check2 = nullptr;  // "Old Time", hidden
    QPushButton* Command7 = nullptr;
    QCheckBox* Check1 = nullptr;  // "Block"
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QTimer* Timer6 = nullptr;  // the emulation, 1000 ms, off unless switched on

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeInHost();

    Positioning& positioning_;
    TimeHelpers& time_;
    Link& link_;
};

// Whether GPS emulation is switched on: the environment variable TARVIK_GPS_EMULATION is set and is not
// empty, "0" or "false" (in any letter case).
bool gpsEmulationSwitchedOn();

}  // namespace tarvik
