#include "ui/mainwindow/statusbar1.h"

namespace tarvik {

StatusBar1::StatusBar1(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar1"));
    setSizeGripEnabled(false);
    // Without a size grip the last panel (the receive lamp) would touch the window's right edge, where its
    // frame is lost: keep the 2 pixels on the right that the bar keeps on the left of its first panel.
    setContentsMargins(0, 0, 2, 0);
    const char* keys[] = {"message", "IP",       "sat", "iridium", "rf", "gps",
                          "gs",      "Transmit", "tx",  "Receive", "rx"};
    for (const char* key : keys) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("panel_") + QLatin1String(key));
        label->setTextFormat(Qt::PlainText);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels_.insert(QLatin1String(key), label);
        if (QLatin1String(key) == QLatin1String("message"))
            addWidget(label, 1);
        else
            addPermanentWidget(label);
    }
    panel(QStringLiteral("Transmit"))->setText(QStringLiteral("Transmit"));
    panel(QStringLiteral("Receive"))->setText(QStringLiteral("Receive"));
    for (const char* key : {"IP", "sat", "iridium", "rf", "gps", "gs"})
        panels_.value(QLatin1String(key))->hide();
}

void StatusBar1::setPanelText(const QString& key, const QString& text) {
    if (QLabel* p = panel(key)) p->setText(text);
}

void StatusBar1::setPanelVisible(const QString& key, bool visible) {
    if (QLabel* p = panel(key)) p->setVisible(visible);
}

}  // namespace tarvik
