#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <string>
#include <utility>

#include "core/eventlog.h"
#include "core/settings.h"
#include "core/settingsstore.h"
#include "core/waypoints.h"
#include "position/reportingform.h"
#include "position/waypointediting.h"
#include "ui/dialogs/selectallbox.h"
#include "ui/reporting/frmwaypoint.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabBar;
class QTreeWidget;

namespace tarvik {

class Form3;

// What the Reporting dialog works with, for the whole run (the application's): the settings (with the
// settings password) and their file, the waypoint table and its file (in the program folder), the event
// log and the beep of the message boxes, the waypoint editor's values (kept from one use to the next) and
// the dialog while it is loaded.
struct ReportingServices {
    ReportingServices(Settings& settings, SettingsStore& store, WaypointTable& waypoints, EventLog& log,
                      Beeper& beeper)
        : settings(settings), store(store), waypoints(waypoints), log(log), beeper(beeper) {}

    Settings& settings;
    SettingsStore& store;  // works on `settings`
    WaypointTable& waypoints;
    EventLog& log;
    Beeper& beeper;
    WaypointEditorValues editor;
    QPointer<Form3> loaded;

    // Form3.showWayPoints for the server's waypoint messages: refreshes the list while the dialog is
    // loaded, nothing otherwise.
    void showWayPoints(std::int32_t selected);
};

// The Reporting dialog: the reporting rules in the units of Settings::unitsKM on five tabs, and the
// waypoint list on the sixth. OK asks for the settings password when one is set, forces the entries into
// range, stores and writes them; Cancel and the close box store nothing. Waypoint changes are saved at
// once, whatever the dialog's end. Made by the main window for each opening and shown modally.
class Form3 : public QDialog {
    Q_OBJECT
public:
    Form3(ReportingServices& services, QWidget* owner);

    void frmConf_Update();
    void frmConf_tabClick();
    void frmConf_OK();
    // Refills the waypoint list; `selected` is the table index to select (0 keeps the selected row's).
    void showWayPoints(std::int32_t selected);

    // The boxes' entries as the plain model reads them, and back.
    ReportingEntries entries() const;
    void setEntries(const ReportingEntries& e);

    QTabBar* TabStrip1;
    QGroupBox* Frame7;   // Emergency
    QGroupBox* Frame8;   // City
    QGroupBox* Frame9;   // Highway
    QGroupBox* Frame14;  // Advanced
    QGroupBox* Frame10;  // Events
    QGroupBox* Frame1;   // Waypoints

    SelectAllBox *Text1, *Text2, *Text3, *Text4, *Text5, *Text6, *Text7, *Text24, *Text25, *Text26, *Text27,
        *Text29, *Text30, *Text31, *Text32, *Text33, *Text34, *Text35, *Text36, *Text43, *Text44, *Text53;
    QCheckBox *Check1, *Check2, *Check3, *Check4, *Check5, *Check6, *Check7, *Check8, *Check9, *Check10,
        *Check11, *Check12, *Check13;
    QComboBox* Combo2;
    QLabel *Label1, *Label10, *Label26, *Label30, *Label31, *Label35, *Label37, *Label38;
    QTreeWidget* ListView1;
    QPushButton* Command1;  // OK
    QPushButton* Command2;  // Cancel
    QPushButton* Command3;  // &Insert
    QPushButton* Command4;  // &Delete

    // The waypoint editor, made at its first use.
    frmWaypoint* editor() const { return editor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class EditingView;

    void buildForm();
    void frmConf_load();
    // The table index the selected row holds while it is a valid index, else 0.
    std::int32_t selectedIndex() const;
    void editWaypoint(std::int32_t index);
    void deleteWaypoint(std::int32_t id);
    void log(const std::string& line) { s_.log.addText1(line); }

    ReportingServices& s_;
    Settings shown_;  // the settings the boxes were filled from: an unedited box keeps its value
    QPointer<frmWaypoint> editor_;
    bool itemClicked_ = false;
    bool doubleClickAllowed_ = false;
};

}  // namespace tarvik
