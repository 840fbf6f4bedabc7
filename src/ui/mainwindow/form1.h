#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/eventlog.h"
#include "core/lamp.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/settingsio.h"
#include "map/geo.h"
#include "map/geomap.h"
#include "ui/mainwindow/composelink.h"
#include "ui/mainwindow/mainlayout.h"
#include "ui/mainwindow/messagehistory.h"
#include "ui/mainwindow/statusrows.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik::map {
class WorldData;
}
namespace tarvik::ui {
class MapControl;
}

namespace tarvik {

class CaptionBar;
class ComposeBox;
class DesktopOpener;
class EmergencyTrigger;
class PanicKey;
class LogListWidget;
class MessageView;
class SplitterBar;
class StatusBar1;
struct ReportingServices;

// The picture of a lamp in its status-bar panel: the lit image of the lamp, or the unlit image 16.
class PanelLamp : public LampView {
public:
    PanelLamp(QLabel* panel, int litImage, const QPixmap& lit, const QPixmap& off)
        : panel_(panel), litImage_(litImage), lit_(lit), off_(off) {}
    void showLit(bool lit) override;

    int image = 0;           // the image shown: 14 receive lit, 15 transmit lit, 16 off
    int pictureChanges = 0;  // how often the picture was set

private:
    QLabel* panel_;
    int litImage_;
    QPixmap lit_, off_;
};

// What the main window works with. The references outlive the window.
struct Form1Services {
    EventLog& log;
    Beeper& beeper;
    Clock& clock;
    Settings& settings;
    SettingsIO& settingsIO;
    Dialogs& dialogs;
    ComposeLink& link;
    // The program's serial port n (1 to 5), which lives for the whole run; opens nothing. Without it the
    // window holds no port objects.
    std::function<SerialPort*(int n)> serialPort;
    // What the status list shows; without it the list stays empty.
    StatusSources* status = nullptr;
};

// What a status list update changed, in order of cost: nothing, one row's text, the set of rows.
enum class StatusChange { None, Text, Rows };

// The main window. Created when the event log is first used during start-up (the creator then runs
// Form1_Load), shown at the end of start-up; closing it asks first and then shuts the program down.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(Form1Services services);
    ~Form1() override;

    // ---- life cycle ----
    void Form1_Load();
    // The exit question. `unloadMode` 0: the user closes the window; 1: the program closes it (E&xit).
    void confirmExit(bool& cancel, int unloadMode);
    void Form1_Unload();
    // Closes the window for the system (the program is asked to end): no exit question, then the shutdown.
    void closeBySystem();
    // The layout pass: places every pane from the window's size and the splitter positions (sizeAll also
    // the three splitter bars), records the window state and, in the normal state, the normal rectangle.
    void doSize(bool sizeAll);
    // A minimised window goes back to its last normal or maximised state.
    void restoreFromMinimised();
    // Repaints caption bar 1 ("Messages") or 2 ("Status").
    void updatePic(std::int16_t num);
    // The panes of the last layout pass, in twips, and what that pass read of the window.
    const PaneLayout& paneLayout() const { return layout_; }
    LayoutMetrics layoutMetrics();

    // ---- menus and toolbar ----
    void Toolbar_Click(int index);  // 1 to 7
    void viewHistory();
    void resendNow();
    void openOptions();
    void openReporting();
    void showAbout();
    // "&Send File": the file chosen in the "Send File" dialog goes to the server; the compose box is locked
    // while it travels.
    void mnuFileSend_Click();
    void Emergency();
    void zoomIn();
    void zoomOut();
    void zoomTo();
    void Follow();
    // The message font size for the compose box and every line of the message view (the Options OK).
    void applyFontSize(int size);
    QAction* toolbarButton(int index) const;  // button 2 is the separator

    // ---- compose, send and cancel ----
    void SendClick();  // Send while the compose box is enabled, Cancel while it is locked
    // The delivery of an outbound entry whose display text is not empty: shows the text, and unlocks the
    // compose box when that entry is the typed message the box is locked on.
    void messageDelivered(MessageId id, const std::string& displayText);
    // Releases the lock (delivery of the typed message, end of a file transfer).
    void unlockCompose();
    // Locks the compose box for a file transfer: "Sending: File '" + name + "'" before any typed text.
    void lockForFile(const std::string& name);
    // The locked compose box shows the file transfer's progress line (Windows-1252 bytes).
    void showFileProgress(const std::string& line);
    std::optional<MessageId> lockedMessage() const { return lockedEntry_; }

    // ---- message view and history file ----
    // Shows a message (`RX` the sender's name, empty for the unit's own) and queues its history block.
    void addRichText(const std::string& RX, const std::string& data);
    void writeHistoryFile();
    void Timer12_Timer();  // the retry, every 60 s
    const std::string& historyPending() const { return history_.pending; }

    // ---- lamps and attention ----
    void setRX(bool onoff, std::int32_t period = 0) { rxLamp.set(onoff, period); }
    void setTX(bool onoff, std::int32_t period = 1) { txLamp.set(onoff, period); }
    std::int32_t RX() const { return rxLamp.count; }
    std::int32_t TX() const { return txLamp.count; }
    // A server text was shown: the flag goes up, and unless one of the program's windows is in front the
    // window asks for the driver's attention at once.
    void raiseNewMsgFlash();
    // Every 500 ms: keeps the attention request, beeps now and then, ends it once the driver looks.
    void timer7();
    bool newMsgFlash = false;                    // a server message wants the driver's attention
    int flashTicks = 0;                          // attention ticks since the last beep
    const QPixmap& ImageList2(int index) const;  // 14 receive lit, 15 transmit lit, 16 off
    const PanelLamp& rxPicture() const { return rxView_; }
    const PanelLamp& txPicture() const { return txView_; }

    // ---- status list ----
    // Redraws the rows whose sources changed (every row with reset), sorted by their keys.
    void updateStatus(bool reset = false);
    std::int32_t lastActiveShown = 0;  // activeModem as the "Active Modem:" row shows it
    std::int32_t lastQueuedShown = 0;  // queuedItems as the "Buffer:" row shows it

    // ---- moving map (form1_map.cpp) ----
    // Brings the map in ([MAPS] UseMapPoint on: the control, the map file or a new map, the "My Location"
    // data set, the Map menu and buttons) or takes it out (off).
    void initMap();
    void initDS();
    // Shows the vehicle at the current fix, keeps it in the middle half of the view in follow mode.
    void updateMap();
    void closeMap();  // at unload: saves and closes the map, keeps the control
    void checkPushpin();
    void mapValidate();
    // The map's before-click event: a right click remembers the point and pops up the route menu.
    void map_click(int button, int shift, int x, int y, bool& cancel);
    void Timer3_Timer();
    void mnuMapClickRoute_Click();
    void mnuMapClickUpdate_Click();
    void mnuMapClickClear_Click();
    // The latitude and longitude of a map location, from surface distances on the open map.
    void CalcPos(const map::Location& p, double& lat, double& lon);
    static double arcCos(double x) { return map::arcCos(x); }
    std::string mapFilePath() const;

    ui::MapControl* Map = nullptr;  // the map control while one exists, right of the column
    std::optional<map::DataSetId> myLocationDataSet;
    std::optional<map::PushpinId> vehiclePushpin;
    bool followMode = false;
    double clickedLat = 0, clickedLon = 0;  // the last right-clicked point
    QTimer* Timer3 = nullptr;               // pops the route menu up once the click has returned
    QAction* mnuMapClickRoute = nullptr;
    QAction* mnuMapClickUpdate = nullptr;
    QAction* mnuMapClickClear = nullptr;
    // The background the map control draws; loaded by the control itself when not given.
    std::shared_ptr<const map::WorldData> worldData;

    // ---- parts of other subsystems, reached through these names ----
    void InitHook();
    void removeHook();

    // ---- controls ----
    QToolBar* Toolbar1 = nullptr;
    QMenu* FileMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* mnuReporting = nullptr;
    QMenu* mnuMap = nullptr;
    QMenu* HelpMenu = nullptr;
    QMenu* mnuMapClick = nullptr;  // the map's pop-up, never on the bar
    QAction* mnuFileSend = nullptr;
    QAction* exitChoice = nullptr;
    QAction* mnuViewMessages = nullptr;
    QAction* optionsChoice = nullptr;
    QAction* emgChoice = nullptr;
    QAction* reportChoice = nullptr;
    QAction* mnuReportResend = nullptr;
    QAction* mnuMapZoomIn = nullptr;
    QAction* mnuMapZoomOut = nullptr;
    QAction* mnuMapBlank = nullptr;
    QAction* mnuMapCurrent = nullptr;
    QAction* mnuMapFollow = nullptr;
    QAction* aboutChoice = nullptr;

    QWidget* Line1[2] = {};          // the etched line under the toolbar: Line1[1] grey, Line1[0] white
    CaptionBar* Picture1 = nullptr;  // caption bar "Messages"
    MessageView* RichTextBox1 = nullptr;
    ComposeBox* Text1 = nullptr;
    QPushButton* Command1 = nullptr;
    CaptionBar* Picture2 = nullptr;  // caption bar "Status"
    QTreeWidget* ListView2 = nullptr;
    LogListWidget* List1 = nullptr;
    StatusBar1* statusBar1 = nullptr;
    SplitterBar* Frame1 = nullptr;  // between the upper area and the event log
    SplitterBar* Frame2 = nullptr;  // the column's right edge, beside the map
    SplitterBar* Frame3 = nullptr;  // between the compose box and the "Status" bar
    // The hidden test panel (made by the application with GPS emulation only): while shown it stands at
    // the top right of the client area, and the panes begin below it.
    QWidget* Frame4 = nullptr;
    QWidget* clientArea() const { return client_; }

    QTimer* Timer1 = nullptr;     // the satellite terminal's 200 ms receiver
    QTimer* Timer2 = nullptr;     // the 200 ms main scheduler tick
    QTimer* Timer7 = nullptr;     // attention, 500 ms
    QTimer* Timer12 = nullptr;    // history retry, 60 s
    QTimer* fileTimer = nullptr;  // the file-transfer sender, 1000 ms, off

    SerialPort* serComm1 = nullptr;  // satellite terminal
    SerialPort* serComm2 = nullptr;  // GPS receiver
    SerialPort* serComm3 = nullptr;  // RF radio modem
    SerialPort* serComm4 = nullptr;  // Globalstar modem
    SerialPort* serComm5 = nullptr;  // Iridium modem

    // ---- window state, twips ----
    double barPosY = 915, barPosY2 = 2070, barPosX = 4000, barPosX2 = 3870;
    std::int32_t normalWidth = 0, normalHeight = 0, normalLeft = 0, normalTop = 0;
    std::int16_t lastWindowState = 0;  // 0 normal, 2 maximised
    std::int32_t statusTextWidth = 0;  // pixels
    bool mapLoaded = false;
    bool frame1Dragging = false, frame2Dragging = false, frame3Dragging = false;
    std::int32_t frame1GrabY = 0, frame2GrabX = 0, frame3GrabY = 0;  // twips
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;

    // ---- hooks the application sets ----
    // Asks for the file to send (the "Send File" dialog): the path, or empty when the driver cancels.
    std::function<std::string()> chooseFileHook;
    std::function<void()> onUnloaded;        // after the shutdown: the program ends
    std::function<void()> closeSockets;      // closes the Internet and the GPS UDP sockets
    std::function<void()> resetProbeDelays;  // every bearer's back-off to 0
    std::function<void()> optionsDialog;     // shows the Options dialog modally over the window

    // ---- the emergency trigger and the panic key, which the application wires in ----
    EmergencyTrigger* emergencyTrigger = nullptr;  // runs Emergency
    PanicKey* panicHotKey = nullptr;               // runs InitHook and removeHook
    // ---- the Reporting dialog's settings, waypoints and password check, which the application wires in ----
    ReportingServices* reporting = nullptr;  // without them "&Configure..." opens nothing

private:
    QPixmap images_[3];  // ImageList2 images 14, 15, 16
    PanelLamp rxView_;
    PanelLamp txView_;

public:
    Lamp rxLamp;
    Lamp txLamp;
    // Asks the window manager for the driver's attention (the window's urgent mark, kept until the window
    // becomes active); called when a server text arrives and on every attention tick while it wants
    // attention, so that a request the window manager dropped is raised again.
    std::function<void()> flashWindow;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildPanes();
    void applyPlacement(std::int16_t state, std::int32_t width, std::int32_t height, std::int32_t left,
                        std::int32_t top);
    std::string exitQuestion() const;
    bool driverLooking() const;
    bool closingBySystem_ = false;
    void applyLayout(bool sizeAll);
    QRect pixels(const TwipRect& r) const;
    void placeBar(int n, const TwipRect& r);
    void frameDown(int n, Qt::MouseButton button, QPoint at);
    void frameMove(int n, QPoint at);
    void frameUp(int n);
    void sizeStatusColumn();
    QTreeWidgetItem* statusRow(const StatusRow& row) const;
    StatusChange setStatusRow(const StatusRow& row, const std::string& text);
    StatusChange removeStatusRow(const StatusRow& row);
    void send();
    void cancel();
    void Text1_Change();
    void RichTextBox1_KeyPress(const QString& typed);
    void log(const std::string& line) { s_.log.addText1(line); }
    void switchMapOff();
    map::GeoMap& openMap();  // the control's open map; raises when there is none
    const GpsFix& fix() const;
    void showFollow();
    bool moveAsideMapFile(const std::string& path);
    map::PositionFinder calcPos_;

    Form1Services s_;
    DesktopOpener* historyOpener_ = nullptr;  // shows the message history file
    QAction* buttons_[8] = {};                // toolbar buttons by index 1 to 7
    MessageHistory history_;
    std::optional<MessageId> lockedEntry_;  // the typed message the compose box is locked on
    QWidget* client_ = nullptr;  // the area between the toolbar and the status bar that holds the panes
    PaneLayout layout_;
    TwipRect frameRects_[3];  // Frame1, Frame2, Frame3
    bool asking_ = false;
    bool unloading_ = false;
};

}  // namespace tarvik
