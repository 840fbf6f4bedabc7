#pragma once

#include <QDialog>

#include "core/eventlog.h"
#include "position/waypointediting.h"
#include "ui/dialogs/selectallbox.h"

class QPushButton;

namespace tarvik {

// The waypoint editor: five boxes over the editor's values (which outlive the window, so a new waypoint
// starts from the last values held). Set the caption, call update(), exec(), then read `valid`: true only
// after OK with every entry in range. A refused entry shows its message over the editor, which stays open
// for correction; Cancel, Esc and the close box only hide it.
class frmWaypoint : public QDialog {
    Q_OBJECT
public:
    frmWaypoint(WaypointEditorValues& values, Beeper& beeper, QWidget* owner);

    // Fills the boxes from the values and clears `valid`.
    void update();
    void OKButton_Click();
    void CancelButton_Click();
    void reject() override;  // Esc

    WaypointEditorValues& values() { return values_; }
    bool valid = false;

    SelectAllBox* Text1;  // ID
    SelectAllBox* Text2;  // Latitude
    SelectAllBox* Text3;  // Longitude
    SelectAllBox* Text4;  // Inner Radius (metres)
    SelectAllBox* Text5;  // Outer Radius (metres)
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    WaypointEditorValues& values_;
    Beeper& beeper_;
};

}  // namespace tarvik
