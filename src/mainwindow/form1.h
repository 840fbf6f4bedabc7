#pragma once

#include <QMainWindow>
#include <QTimer>
#include <functional>

#include "core/lamp.h"

class QLabel;
class QSplitter;

namespace tarvik {

class LogListWidget;
class StatusBar1;

// The lamp picture shown in a status-bar panel.
class PanelLamp : public LampView {
public:
    PanelLamp(QLabel* panel, QColor lit) : panel_(panel), lit_(lit) {}
    void showLit(bool lit) override;

private:
    QLabel* panel_;
    QColor lit_;
};

// The main window. It is created when the event log is first used during start-up, shown at the end of
// start-up, and closing it ends the program.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    Form1();
    ~Form1() override;

    LogListWidget* List1 = nullptr;
    StatusBar1* statusBar1 = nullptr;
    QTimer* Timer2 = nullptr;  // the 200 ms main scheduler tick

    // Receive and transmit lamps; RX and TX are their countdowns in ticks.
    void setRX(bool onoff, std::int32_t period = 0) { rxLamp.set(onoff, period); }
    void setTX(bool onoff, std::int32_t period = 1) { txLamp.set(onoff, period); }
    std::int32_t RX() const { return rxLamp.count; }
    std::int32_t TX() const { return txLamp.count; }

    // Redraws the status rows whose change flags are set, or every row.
    void updateStatus(bool reset = false);

    // The moving map and the panic hot key.
    void initMap();
    void updateMap();
    void InitHook();
    bool mapLoaded = false;

    // Runs when the window closes, after the shutdown steps; the application ends its event loop then.
    std::function<void()> onUnloaded;
    // Logs a line through the program's event log.
    std::function<void(const std::string&)> log;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PanelLamp rxView_;
    PanelLamp txView_;

public:
    Lamp rxLamp;
    Lamp txLamp;
};

}  // namespace tarvik
