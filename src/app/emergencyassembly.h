#pragma once

#include <memory>
#include <string>

#include "core/eventlog.h"
#include "platform/qttimer.h"
#include "core/screenwake.h"
#include "core/settings.h"
#include "link/link.h"
#include "ui/mainwindow/emergencyview.h"
#include "position/emergency.h"
#include "position/emergencystate.h"
#include "position/panickey.h"

namespace tarvik {

class Form1;

// What the panic key's action does to the main window and the display.
class FormPanicKeyHost : public PanicKeyHost {
public:
    FormPanicKeyHost(Form1& form, ScreenWake& screenWake) : form_(form), screenWake_(screenWake) {}
    void restoreFromMinimised() override;
    void CancelScreenSaver() override;
    bool ownWindowInFront() override;
    void bringMainWindowToFront() override;
    void Emergency() override;
    void setEmergencyCaption(const std::string& caption) override;

private:
    Form1& form_;
    ScreenWake& screenWake_;
};

struct EmergencyAssemblyParts {
    EmergencyState& state;  // read by the reporting rules
    Settings& settings;
    const GpsFix& currentFix;
    EventLog& log;
    Beeper& beeper;
    EmergencyMessages& messages;  // the message link's store (LinkReportQueue)
    ScreenWake& screenWake;
    Form1& form;
    std::unique_ptr<HotKeyPlatform> hotKeys;  // the desktop's global key (makeHotKeyPlatform())
};

// The emergency trigger and the panic key wired to the main window (its Emergency, InitHook and
// removeHook run them), the message store, the screen wake and the desktop's global key. Built once the
// main window exists, by the application and by the in-process tests alike; it must go before the main
// window and before the application object (the hot key's grab is released here, while the connection to
// the display still exists).
class EmergencyAssembly {
public:
    explicit EmergencyAssembly(EmergencyAssemblyParts parts);
    ~EmergencyAssembly();
    EmergencyAssembly(const EmergencyAssembly&) = delete;
    EmergencyAssembly& operator=(const EmergencyAssembly&) = delete;

    FormEmergencyView view;
    EmergencyTrigger trigger;
    std::unique_ptr<HotKeyPlatform> hotKeys;
    QtTimer timer9{200};  // the panic key's one-shot deferral
    FormPanicKeyHost host;
    PanicKey panicKey;

private:
    Form1& form_;
};

}  // namespace tarvik
