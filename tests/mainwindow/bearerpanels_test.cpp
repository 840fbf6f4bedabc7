// The bearers' view of the main window: the port openers' panels on the real status bar, and the
// satellite terminal's receive timer, which is the window's own Timer1.
#include <QLabel>
#include <QTest>

#include "app/beareradapters.h"
#include "form1_fixture.h"
#include "ui/mainwindow/statusbar1.h"

namespace tarvik::test {
namespace {

using BearerPanels = Form1Fixture;

TEST_F(BearerPanels, OpenersShowAndHideTheirPanelsWithTheirTexts) {
    StatusBarPanels panels(form);
    panels.showPanel("IP", "ignored before the window exists");  // nothing to show it on: no failure
    load();
    form->show();
    QLabel* ip = form->statusBar1->panel("IP");
    ASSERT_NE(ip, nullptr);
    EXPECT_FALSE(ip->isVisible());  // hidden until its opener shows it
    panels.showPanel("IP", "Internet On ");
    EXPECT_TRUE(ip->isVisible());
    EXPECT_EQ(ip->text(), "Internet On ");
    EXPECT_EQ(ip->textFormat(), Qt::PlainText);
    panels.showPanel("gps", "GPS on COM 2 ");
    panels.hidePanel("gps");
    EXPECT_FALSE(form->statusBar1->panel("gps")->isVisible());
    EXPECT_TRUE(ip->isVisible());
}

TEST_F(BearerPanels, Timer1RunsTheReceiveTickUntilTheShutdownStopsIt) {
    load();
    FormTimer timer1;
    int ticks = 0;
    timer1.onTimeout = [&] { ++ticks; };
    timer1.start();  // before it is attached: nothing to start
    EXPECT_FALSE(timer1.isActive());
    timer1.attach(form->Timer1);
    EXPECT_EQ(timer1.interval(), 200);
    timer1.start();
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 2000));
    form->Form1_Unload();
    EXPECT_FALSE(timer1.isActive());
}

}  // namespace
}  // namespace tarvik::test
