// The hidden test panel against the dispatch-server simulator, in process: the panel on the real main
// window, wired to the link as the application wires it ("Block" through the link's window adapter).
#include "e2e/linkwindowrig.h"

#include <QCheckBox>

#include "support/tarvikprocess.h"
#include "ui/extras/testpanel.h"

namespace tarvik {
namespace {

struct TestPanelOverTheLink : ComposeOverTheLink {
    TestPanel* panel = nullptr;
    void SetUp() override {
        ComposeOverTheLink::SetUp();
        panel = new TestPanel(positioning, time, link, form->clientArea());
        messaging.linkWindow.blockAcknowledgementsHook = [this] { return panel->blockAcknowledgements(); };
        panel->showEmulation();
        ASSERT_TRUE(tickUntil([&] { return log.contains("<SENT> Device Reset OK"); }, 10000)) << logText();
    }
    int records(const char* ev) { return static_cast<int>(sim->records(ev).size()); }
};

TEST_F(TestPanelOverTheLink, Command2ReachesTheServerAsType131) {
    QTest::mouseClick(panel->Command2, Qt::LeftButton);
    ASSERT_TRUE(tickUntil(
        [&] {
            for (const QJsonObject& r : sim->records("message"))
                if (r["type"].toInt() == 131) return true;
            return false;
        },
        10000))
        << logText();
    for (const QJsonObject& r : sim->records("message"))
        if (r["type"].toInt() == 131) {
            EXPECT_TRUE(r["hex"].toString().endsWith("8a")) << r["hex"].toString().toStdString();
        }
    EXPECT_TRUE(sim->records("violation").empty());
}

TEST_F(TestPanelOverTheLink, BlockStopsTheAcknowledgementsUntilItIsCleared) {
    QTest::mouseClick(panel->Check1, Qt::LeftButton);
    ASSERT_TRUE(panel->Check1->isChecked());
    const int acksBefore = records("ack-in");
    sim->command("text Blocked hello");
    // The server sends its text again and again, and no acknowledgement comes back.
    ASSERT_TRUE(tickUntil(
        [&] {
            for (const QJsonObject& r : sim->records("frame-out"))
                if (r["transmission"].toInt() >= 2) return true;
            return false;
        },
        15000))
        << logText();
    EXPECT_EQ(records("ack-in"), acksBefore);
    EXPECT_EQ(records("delivered"), 0);

    // Cleared: the next copy of the text is acknowledged and the server has it delivered.
    QTest::mouseClick(panel->Check1, Qt::LeftButton);
    ASSERT_TRUE(tickUntil([&] { return records("delivered") == 1; }, 15000)) << logText();
    EXPECT_GT(records("ack-in"), acksBefore);
    EXPECT_TRUE(sim->records("violation").empty());
}

// The real program with GPS emulation switched on: the debug line, and the status list fed by the emulated
// receiver (no GPS input is configured, so without the emulation the row says "GPS: Disabled").
TEST(TestPanelE2E, EmulationSwitchedOnFeedsTheStatusList) {
    test::TarvikProcess tarvik;
    tarvik.start({"TARVIK_GPS_EMULATION=1"});
    ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();
    EXPECT_TRUE(tarvik.logLines().filter("<DEBUG> GPS EMULATION IS ON!!!").size() == 1);
    QElapsedTimer t;
    t.start();
    while (!tarvik.stderrText().contains("tarvik.status: GPS: OK") && t.elapsed() < 10000)
        QTest::qWait(100);
    const QByteArray err = tarvik.stderrText();
    EXPECT_TRUE(err.contains("tarvik.status: GPS: OK")) << err.toStdString();
    EXPECT_TRUE(err.contains("tarvik.status: Heading: 000")) << err.toStdString();
    EXPECT_FALSE(err.contains("GPS: Disabled"));
    EXPECT_FALSE(tarvik.logLines().filter("<GPS>").size() > 0) << "no checksum or parse error";
}

TEST(TestPanelE2E, WithoutTheSwitchNoEmulationRuns) {
    test::TarvikProcess tarvik;
    tarvik.start({"TARVIK_GPS_EMULATION=0"});
    ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();
    QTest::qWait(1500);
    EXPECT_TRUE(tarvik.logLines().filter("GPS EMULATION").isEmpty());
    EXPECT_TRUE(tarvik.stderrText().contains("tarvik.status: GPS: Disabled"));
}

}  // namespace
}  // namespace tarvik
