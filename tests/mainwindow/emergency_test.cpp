// The emergency on the real main window (offscreen): the menu item's check mark, toolbar button 1's pressed
// state and image, the event log's colours, and the countdown window frmWarning shown modally, with its
// texts, its buttons, Esc and its close box, and the command closing it from inside its modal loop.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/emergencyassembly.h"
#include "platform/hotkeys.h"
#include "ui/mainwindow/emergencyview.h"
#include "mainwindow/form1_fixture.h"
#include "ui/mainwindow/frmwarning.h"
#include "ui/mainwindow/loglistwidget.h"
#include "support/modal.h"
#include "support/quietdoubles.h"

namespace tarvik {
namespace {

using test::CountingMessages;
using test::NoSavers;

struct EmergencyWindowTest : test::Form1Fixture {
    EmergencyState state;
    GpsFix fix;
    CountingMessages messages;
    std::unique_ptr<FormEmergencyView> view;
    std::unique_ptr<EmergencyTrigger> trigger;

    void SetUp() override {
        Form1Fixture::SetUp();
        settings.sendPanic = true;
        load();
        view = std::make_unique<FormEmergencyView>(*form);
        trigger = std::make_unique<EmergencyTrigger>(state, settings, fix, log, beeper, *view, messages);
        view->trigger = trigger.get();
        form->emergencyTrigger = trigger.get();
        form->show();
    }
    void TearDown() override { form->emergencyTrigger = nullptr; }

    QAction* button() { return form->toolbarButton(1); }
    QColor logBackground() { return form->List1->palette().color(QPalette::Base); }
    QColor logText() { return form->List1->palette().color(QPalette::Text); }
    // Off: no check mark, button up with image 13, black on white.
    void expectOff() {
        EXPECT_FALSE(state.emgActive);
        EXPECT_FALSE(state.emgPending);
        EXPECT_FALSE(form->emgChoice->isChecked());
        EXPECT_FALSE(button()->isChecked());
        EXPECT_EQ(view->image, 13);
        EXPECT_EQ(logBackground(), QColor(Qt::white));
        EXPECT_EQ(logText(), QColor(Qt::black));
    }
    void expectActive() {
        EXPECT_TRUE(state.emgActive);
        EXPECT_FALSE(state.emgPending);
        EXPECT_TRUE(form->emgChoice->isChecked());
        EXPECT_TRUE(button()->isChecked());
        EXPECT_EQ(view->image, 12);
        EXPECT_EQ(logBackground(), QColor(255, 0, 0));
        EXPECT_EQ(logText(), QColor(255, 255, 0));
    }
};

TEST_F(EmergencyWindowTest, MenuAndButtonSwitchAtOnceWithoutDelay) {
    settings.emgDelay = 0;
    view->setLogColours(false);
    expectOff();
    form->emgChoice->trigger();
    expectActive();
    button()->trigger();  // the toolbar button runs the same command
    expectOff();
    form->Toolbar_Click(1);
    expectActive();
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"Emergency Trigger On", "Emergency Trigger Off",
                                                        "Emergency Trigger On"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no countdown window";
}

TEST_F(EmergencyWindowTest, TheCountdownWindowShowsItsTextsAndTriggerNowFires) {
    settings.emgDelay = 2;
    bool checked = true, pressed = false;
    QString caption, label1, label2, close, now;
    bool closeIsDefault = false;
    int interval = 0;
    test::whenModalShown([&](QDialog* box) {
        auto* w = qobject_cast<frmWarning*>(box);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(state.emgPending);
        checked = form->emgChoice->isChecked();
        pressed = button()->isChecked();
        // The first tick came at once; the next ones every 500 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->Timer1->interval() == 500; }, 5000));
        interval = w->Timer1->interval();
        caption = w->windowTitle();
        label1 = w->Label1->text();
        label2 = w->Label2->text();
        close = w->Command1->text();
        now = w->Command2->text();
        closeIsDefault = w->Command1->isDefault();
        QTest::mouseClick(w->Command2, Qt::LeftButton);
    });
    form->emgChoice->trigger();  // the menu's click toggles the item; the countdown keeps it unchecked

    EXPECT_FALSE(checked) << "no check mark while counting down";
    EXPECT_TRUE(pressed);
    EXPECT_EQ(interval, 500);
    EXPECT_EQ(caption, "Triggering in 2 seconds");
    EXPECT_EQ(label1, "Emergency Trigger in 2 seconds");
    EXPECT_EQ(label2, "Close this window to cancel trigger");
    EXPECT_EQ(close, "Close");
    EXPECT_EQ(now, "Trigger &Now");
    EXPECT_TRUE(closeIsDefault);
    expectActive();
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"Emergency Trigger On"}));
    EXPECT_EQ(beeper.beeps, (std::vector<Beep>{Beep::Warning}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(EmergencyWindowTest, TheCountdownFiresOnItsOwnTicks) {
    settings.emgDelay = 1;
    std::vector<QString> captions;
    test::whenModalShown([&](QDialog* box) {
        auto* w = qobject_cast<frmWarning*>(box);
        // The first tick comes at once; the next ones by hand.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->Timer1->interval() == 500; }, 5000));
        w->Timer1->stop();
        captions.push_back(w->windowTitle());
        w->Timer1_Timer();
        captions.push_back(w->windowTitle());
        EXPECT_TRUE(w->isVisible());
        w->Timer1_Timer();  // the third tick fires and closes the window
    });
    button()->trigger();
    EXPECT_EQ(captions, (std::vector<QString>{"Triggering in 1 second", "Triggering in 1 second"}));
    expectActive();
}

TEST_F(EmergencyWindowTest, ClosingTheWindowAnyWayCancelsTheTrigger) {
    settings.emgDelay = 5;
    const std::pair<const char*, std::function<void(QDialog*)>> ways[] = {
        {"Close",
         [](QDialog* w) { QTest::mouseClick(qobject_cast<frmWarning*>(w)->Command1, Qt::LeftButton); }},
        {"Enter", [](QDialog* w) { QTest::keyClick(w, Qt::Key_Return); }},
        {"Esc", [](QDialog* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"close box", [](QDialog* w) { w->close(); }},
        // The command again (the panic key) while the window is open closes it from inside its loop.
        {"command", [this](QDialog*) { form->Emergency(); }},
    };
    for (const auto& [how, act] : ways) {
        SCOPED_TRACE(how);
        bool pressedWhileOpen = false;
        test::whenModalShown([&](QDialog* w) {
            pressedWhileOpen = button()->isChecked();
            act(w);
        });
        form->Toolbar_Click(1);
        EXPECT_TRUE(pressedWhileOpen);
        expectOff();
        EXPECT_EQ(view->countdown(), nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(beeper.beeps.size(), std::size(ways));  // one beep per window
}

TEST_F(EmergencyWindowTest, WithoutGlobalKeysTheKeyIsNotRegisteredAndTheButtonNamesNoKey) {
    // Offscreen (like Wayland) there is no global key: the warning, and the plain caption.
    NoSavers savers;
    ScreenWake wake(savers, log);
    FormPanicKeyHost host(*form, wake);
    std::unique_ptr<HotKeyPlatform> keys = makeHotKeyPlatform();
    QtTimer timer9;
    PanicKey panic(settings, log, *keys, timer9, host);
    settings.usePanicKey = true;
    settings.panicKey = 3;
    form->panicHotKey = &panic;
    form->InitHook();
    EXPECT_TRUE(log.contains("<WARNING> Could not register Hotkey"));
    EXPECT_EQ(button()->text(), "Emergency");

    // The action itself still works: from the minimised window it comes back and runs the command.
    settings.emgDelay = 0;
    form->showMinimized();
    panic.Timer9_Timer();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(savers.wakes, 1);
    expectActive();
    form->removeHook();
    form->panicHotKey = nullptr;
}

}  // namespace
}  // namespace tarvik
