#pragma once

#include <QLabel>
#include <QMap>
#include <QStatusBar>

namespace tarvik {

// The main window's status bar: panels found by their keys "message", "IP", "sat", "iridium", "rf",
// "gps", "gs", "Transmit", "tx", "Receive" and "rx". The bearer panels are hidden until their port opener
// shows them.
class StatusBar1 : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar1(QWidget* parent = nullptr);

    QLabel* panel(const QString& key) const { return panels_.value(key); }
    void setPanelText(const QString& key, const QString& text);
    void setPanelVisible(const QString& key, bool visible);

private:
    QMap<QString, QLabel*> panels_;
};

}  // namespace tarvik
