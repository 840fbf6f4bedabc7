#include "app/emergencyassembly.h"

#include <QAction>
#include <QApplication>

#include "ui/mainwindow/form1.h"

namespace tarvik {

void FormPanicKeyHost::restoreFromMinimised() {
    form_.restoreFromMinimised();
}

void FormPanicKeyHost::CancelScreenSaver() {
    screenWake_.CancelScreenSaver();
}

// An open dialog of the program (or the main window itself) in front stays in front.
bool FormPanicKeyHost::ownWindowInFront() {
    return QApplication::activeWindow() != nullptr;
}

void FormPanicKeyHost::bringMainWindowToFront() {
    form_.show();
    form_.raise();
    form_.activateWindow();
}

void FormPanicKeyHost::Emergency() {
    form_.Emergency();
}

void FormPanicKeyHost::setEmergencyCaption(const std::string& caption) {
    if (QAction* button = form_.toolbarButton(1)) button->setText(QString::fromStdString(caption));
}

EmergencyAssembly::EmergencyAssembly(EmergencyAssemblyParts parts)
    : view(parts.form),
      trigger(parts.state, parts.settings, parts.currentFix, parts.log, parts.beeper, view, parts.messages),
      hotKeys(std::move(parts.hotKeys)),
      host(parts.form, parts.screenWake),
      panicKey(parts.settings, parts.log, *hotKeys, timer9, host),
      form_(parts.form) {
    view.trigger = &trigger;
    // One-shot: a press during a countdown that the key itself opened re-arms it and reaches the command
    // (which then cancels the countdown), as a press during any other countdown does.
    timer9.timer().setSingleShot(true);
    form_.emergencyTrigger = &trigger;
    form_.panicHotKey = &panicKey;
}

EmergencyAssembly::~EmergencyAssembly() {
    form_.emergencyTrigger = nullptr;
    form_.panicHotKey = nullptr;
    panicKey.removeHook();
}

}  // namespace tarvik
