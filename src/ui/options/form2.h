#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <functional>
#include <string>

#include "bearers/portopeners.h"
#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/settingsio.h"
#include "core/settingsstore.h"
#include "core/udpsocket.h"
#include "ui/dialogs/selectallbox.h"

namespace tarvik {

// What the Options dialog works with; the references outlive the dialog.
struct OptionsServices {
    Settings& settings;
    SettingsStore& store;    // the OK's keys, written in one batch
    SettingsIO& settingsIO;  // the password change dialog's key
    EventLog& log;
    Beeper& beeper;
    PortOpeners& openers;  // re-open what the OK changed, as start-up opens it
    // The devices' present state: the serial ports (serComm1 satellite terminal, serComm2 GPS, serComm3
    // RF, serComm4 Globalstar, serComm5 Iridium), the Internet socket (Winsock3) and the GPS one (Winsock4).
    SerialPort& serComm1;
    SerialPort& serComm2;
    SerialPort& serComm3;
    SerialPort& serComm4;
    SerialPort& serComm5;
    UdpSocket& winsock3;
    UdpSocket& winsock4;
    // The main window's parts the OK reaches.
    std::function<bool()> mapLoaded;
    std::function<void()> initMap;
    std::function<void()> InitHook;
    std::function<void()> chooseActive;
    std::function<void(int size)> applyFontSize;  // the compose box and every line of the message view
    std::function<void()> focusMainWindow;
    // The serial ports present on this machine, as "COMn (device)" texts, for the COM port boxes' hints.
    std::function<std::vector<std::string>()> presentPorts;
};

// The Options dialog (Form2): every connection, GPS, file and display option on nine tabs. It shows the
// values in force when it opens; OK (optionsOK) asks for the settings password when one is set, checks
// the numeric boxes, stores every value, writes the keys, and re-opens the devices whose settings
// changed; Cancel and the close box throw the entries away. Opened modally over the main window; each
// opening makes a fresh dialog.
class Form2 : public QDialog {
    Q_OBJECT
public:
    explicit Form2(OptionsServices services, QWidget* owner = nullptr);
    ~Form2() override;

    void optionsLoad();
    void frmConnections_tabClick();
    void optionsOK();
    void defaultsClick();
    void changePasswordClick();

    // The restart marks of the last OK that got past its checks (for the tests and the log of a run).
    struct RestartMarks {
        bool pdt = false, iridium = false, gs = false, rf = false, gps = false, internet = false, map = false;
    };
    const RestartMarks& lastRestarts() const { return restarts_; }

    QTabBar* TabStrip1;
    QFrame* Frame1;  // General (no border)
    QGroupBox *fraID, *fraRF, *fraWin, *fraGS, *fraPDT, *fraIridium, *fraGPS, *fraTrans;
    QPushButton* Command1;  // OK
    QPushButton* Command2;  // Cancel
    QPushButton* Command3;  // Defaults
    QPushButton* Command4;  // Change Settings Password

    // General
    QGroupBox *Frame8, *Frame4, *Frame3, *Frame2;
    QCheckBox* Check9;                // Show Map ([MAPS] UseMapPoint)
    QRadioButton *Option5, *Option4;  // km, miles
    SelectAllBox* Text30;             // message font size
    QCheckBox* Check8;                // panic key enable
    QComboBox* Combo1;                // F1 .. F12
    SelectAllBox* Text31;             // trigger delay
    // ID
    SelectAllBox* Text12;
    // RF
    QCheckBox* Check7;
    SelectAllBox *Text13, *Text14;
    // Internet
    QCheckBox *Check4, *Check3;
    SelectAllBox *Text3, *Text11, *Text24, *Text23, *Text22, *Text17, *Text28;
    // Globalstar
    QCheckBox* Check2;
    SelectAllBox *Text1, *Text2, *Text18, *Text19, *Text20, *Text21, *Text15, *Text6, *Text16;
    // PDT
    QCheckBox* Check1;
    SelectAllBox *Text9, *Text8;
    // Iridium
    QCheckBox* Check5;
    SelectAllBox *Text25, *Text26;
    // GPS
    QRadioButton *Option1, *Option2, *Option3;
    SelectAllBox *Text7, *Text10, *Text27;
    QCheckBox* Check6;
    // Files
    SelectAllBox *Text4, *Text5, *Text29;

    // The frames in the order of the tabs 1 to 9.
    QWidget* tabFrame(int tab) const;

private:
    void build();
    void buildGeneral();
    bool checkBoxes();
    void store();
    void writeKeys();
    void reopen();

    OptionsServices s_;
    RestartMarks restarts_;
    int widening_ = 0;  // pixels the dialog is wider than designed, so that every tab shows
};

}  // namespace tarvik
