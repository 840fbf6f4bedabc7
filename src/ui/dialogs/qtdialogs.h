#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/dialogs.h"
#include "core/eventlog.h"

namespace tarvik {

// The boxes as the rest of the program asks for them, owned by the window the owner function gives at
// the time (the main window once it exists).
class QtDialogs : public Dialogs {
public:
    QtDialogs(EventLog& log, Beeper& beeper, std::function<QWidget*()> owner)
        : log_(log), beeper_(beeper), owner_(std::move(owner)) {}

    void showInfo(const std::string& message, bool beep = true) override;
    bool askYesNo(const std::string& question, bool defaultYes, bool cancelYes) override;

private:
    QWidget* owner() const { return owner_ ? owner_() : nullptr; }

    EventLog& log_;
    Beeper& beeper_;
    std::function<QWidget*()> owner_;
};

}  // namespace tarvik
