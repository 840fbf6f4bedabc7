#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "bearers/internet/internetbearer.h"
#include "bearers/portopeners.h"
#include "core/timer.h"
#include "link/link.h"
#include "ui/mainwindow/form1.h"
#include "ui/mainwindow/statusbar1.h"

namespace tarvik {

// The bearer receivers' hand-over to the link protocol's inbound parser.
class LinkParserAdapter : public FrameSetSink {
public:
    explicit LinkParserAdapter(Link& link) : link_(link) {}
    void parse(std::string_view bearer, const Bytes& data, bool fromBackup) override {
        link_.parse(bearer, data, fromBackup);
    }

private:
    Link& link_;
};

// The port openers' panels on the main window's status bar (nothing before the window exists).
class StatusBarPanels : public StatusPanels {
public:
    explicit StatusBarPanels(std::unique_ptr<Form1>& form) : form_(form) {}
    void showPanel(const std::string& key, const std::string& text) override {
        if (!form_) return;
        const QString k = QString::fromStdString(key);
        form_->statusBar1->setPanelText(k, QString::fromStdString(text));
        form_->statusBar1->setPanelVisible(k, true);
    }
    void hidePanel(const std::string& key) override {
        if (form_) form_->statusBar1->setPanelVisible(QString::fromStdString(key), false);
    }

private:
    std::unique_ptr<Form1>& form_;
};

// A Timer over one of the main window's own QTimers (Timer1), attached once the window exists.
class FormTimer : public Timer {
public:
    void attach(QTimer* timer) {
        timer_ = timer;
        QObject::connect(timer_, &QTimer::timeout, [this] {
            if (onTimeout) onTimeout();
        });
    }
    void start() override {
        if (timer_) timer_->start();
    }
    void stop() override {
        if (timer_) timer_->stop();
    }
    bool isActive() const override { return timer_ && timer_->isActive(); }
    void setInterval(int ms) override {
        if (timer_) timer_->setInterval(ms);
    }
    int interval() const override { return timer_ ? timer_->interval() : 0; }

private:
    QTimer* timer_ = nullptr;
};

}  // namespace tarvik
