// The status list in the real window on the offscreen platform: which rows it shows, in which order, when
// they are redrawn, and the width of its column.
#include <QFontMetrics>
#include <QTest>
#include <QTreeWidget>

#include "mainwindow/form1_fixture.h"
#include "support/fake_serial_port.h"

namespace tarvik {
namespace {

struct StatusListTest : test::Form1Fixture {
    // The state the list shows, as the link, the bearers and positioning keep it.
    std::int32_t activeModem = 0, queuedItems = 0, rmcAge = 255, ggaAge = 255;
    LinkRecord satLink, iridiumLink, gsLink, internetLink, rfLink;
    PppFlags ppp;
    GpsFix fix;
    bool internetBound = true, gpsBound = true;
    test::FakeSerialPort ports[5];
    StatusSources sources{activeModem,
                          queuedItems,
                          satLink,
                          iridiumLink,
                          gsLink,
                          internetLink,
                          rfLink,
                          ppp,
                          fix,
                          rmcAge,
                          ggaAge,
                          [this] { return internetBound; },
                          [this] { return gpsBound; },
                          {}};

    void SetUp() override {
        for (test::FakeSerialPort& p : ports)
            p.cts = true;  // each modem ready to take bytes
        Form1Fixture::SetUp();
        settings.minSats = 3;
        settings.unitsKM = true;
        for (LinkRecord* r : {&satLink, &iridiumLink, &gsLink, &internetLink, &rfLink})
            r->linkOk = 1;
    }
    Form1& start() {
        form = std::make_unique<Form1>(Form1Services{log, beeper, clock, settings, io, dialogs, link,
                                                     [this](int n) -> SerialPort* { return &ports[n - 1]; },
                                                     &sources});
        form->Form1_Load();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->updateStatus(true);
        return *form;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int i = 0; i < form->ListView2->topLevelItemCount(); ++i)
            out.push_back(form->ListView2->topLevelItem(i)->text(0).toStdString());
        return out;
    }
    // A fresh fix from a receiver delivering both sentences.
    void receiverFix() {
        rmcAge = ggaAge = 0;
        fix.valid = fix.rmcActive = true;
        fix.satellites = 7;
        fix.speed = 10;
        fix.altitude = 100;
        fix.heading = 5;
        fix.changed = true;
    }
};

TEST_F(StatusListTest, OnlyTheInternetBearerGivesItsRowsInOrder) {
    settings.cdpdActive = true;
    start();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Active Modem: None available", "Internet: OK",
                                                "Buffer: Data sent OK", "GPS: Disabled"}));
    // The rows are sorted by their hidden keys.
    EXPECT_EQ(form->ListView2->topLevelItem(1)->text(1), "04");
    EXPECT_TRUE(form->ListView2->isColumnHidden(1));
    EXPECT_FALSE(internetLink.changed);
    EXPECT_TRUE(log.lines.empty());

    // A UDP GPS receiver delivers: the receiver rows follow the GPS row.
    settings.gpsUDPActive = true;
    receiverFix();
    activeModem = bearer::Internet;
    form->updateStatus(false);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Active Modem: Internet", "Internet: OK",
                                                "Buffer: Data sent OK", "GPS: OK (7 satellites)",
                                                "Speed: 19 km/h", "Altitude: 100 metres", "Heading: 005"}));
    EXPECT_FALSE(fix.changed);

    // A row added later still takes its place by key.
    settings.rfActive = true;
    rfLink.state = 23;
    rfLink.changed = true;
    form->updateStatus(false);
    EXPECT_EQ(rows()[2], "RF: OK");
    EXPECT_EQ(rows().size(), 8u);

    // The receiver stops talking: its three rows go.
    rmcAge = 30;
    fix.changed = true;
    form->updateStatus(false);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Active Modem: Internet", "Internet: OK", "RF: OK",
                                                "Buffer: Data sent OK", "GPS: Looking for receiver"}));
}

TEST_F(StatusListTest, SwitchingABearerOffRemovesOnlyItsRowAtItsNextRedraw) {
    settings.pdtActive = settings.iridiumActive = settings.gsActive = settings.cdpdActive =
        settings.rfActive = true;
    iridiumLink.state = 23;
    iridiumLink.serviceStatus = 1;
    iridiumLink.signal = 3;
    start();
    // The satellite terminal counts as a GPS source; no sentence has come yet.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Active Modem: None available", "Sat: Waiting for modem",
                                                "Iridium: OK (3/5)", "Globalstar: Looking for modem",
                                                "Internet: OK", "RF: Waiting for modem",
                                                "Buffer: Data sent OK", "GPS: Looking for receiver"}));

    // The setting alone changes nothing until the bearer's record asks for a redraw.
    settings.iridiumActive = false;
    form->updateStatus(false);
    EXPECT_EQ(rows().size(), 8u);
    iridiumLink.changed = true;
    form->updateStatus(false);
    std::vector<std::string> expected = {"Active Modem: None available",  "Sat: Waiting for modem",
                                         "Globalstar: Looking for modem", "Internet: OK",
                                         "RF: Waiting for modem",         "Buffer: Data sent OK",
                                         "GPS: Looking for receiver"};
    EXPECT_EQ(rows(), expected);
    EXPECT_FALSE(iridiumLink.changed);

    // Switched on again, the reset record brings the row back in its place.
    settings.iridiumActive = true;
    iridiumLink.changed = true;
    form->updateStatus(false);
    EXPECT_EQ(rows()[2], "Iridium: OK (3/5)");
}

// Counts the paint events of one widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(StatusListTest, AFixThatShowsTheSameTextsRepaintsNothing) {
    settings.gpsUDPActive = true;
    start();
    receiverFix();
    form->updateStatus(false);
    QTest::qWait(50);
    PaintCounter counter;
    form->ListView2->viewport()->installEventFilter(&counter);

    // A receiver delivers the same fix once a second: the list stays as it is.
    for (int i = 0; i < 3; ++i) {
        fix.changed = true;
        form->updateStatus(false);
        QTest::qWait(50);
    }
    EXPECT_EQ(counter.paints, 0);

    // A new speed changes its row's text, which is repainted.
    const std::vector<std::string> before = rows();
    fix.speed = 20;
    fix.changed = true;
    form->updateStatus(false);
    QTest::qWait(50);
    EXPECT_GT(counter.paints, 0);
    EXPECT_NE(rows(), before);
}

TEST_F(StatusListTest, EachGroupIsRedrawnOnlyWhenItsSourceChanged) {
    settings.cdpdActive = settings.gsActive = true;
    start();
    EXPECT_EQ(rows()[2], "Internet: OK");

    // Changes without the record's flag are not shown; the flag redraws the row and is cleared.
    internetLink.linkOk = 2;
    form->updateStatus(false);
    EXPECT_EQ(rows()[2], "Internet: OK");
    internetLink.changed = true;
    form->updateStatus(false);
    EXPECT_EQ(rows()[2], "Internet: No answer");
    EXPECT_FALSE(internetLink.changed);

    // The receive port could not be bound: the configured bearer says so, not "OK".
    internetBound = false;
    internetLink.linkOk = 1;
    internetLink.changed = true;
    form->updateStatus(false);
    EXPECT_EQ(rows()[2], "Internet: Could not open UDP port");

    // The active bearer and the queue are compared with what was last shown.
    activeModem = 7;
    queuedItems = 3;
    form->updateStatus(false);
    EXPECT_EQ(rows()[0], "Active Modem: 7");
    EXPECT_EQ(rows()[3], "Buffer: 3 packets waiting");
    EXPECT_EQ(form->lastActiveShown, 7);
    EXPECT_EQ(form->lastQueuedShown, 3);

    // The Globalstar CTS line as last polled.
    ports[3].cts = false;
    gsLink.changed = true;
    form->updateStatus(false);
    EXPECT_EQ(rows()[1], "Globalstar: Not attached? (check cable)");
    ports[3].open = false;
    gsLink.changed = true;
    form->updateStatus(false);
    EXPECT_EQ(rows()[1], "Globalstar: Could not open COM port");
}

TEST_F(StatusListTest, TheGlobalstarOnlineTimeCountsOnTheStampClockAcrossMidnight) {
    settings.gsActive = true;
    clock.seconds = 86390;
    gsLink.state = 21;
    gsLink.onlineSince = 86390;
    gsLink.onlineSeconds = 4490;
    start();
    EXPECT_EQ(rows()[1], "Globalstar: Online (74:50)");
    clock.advance(13);  // 3 s past midnight
    gsLink.changed = true;
    form->updateStatus(false);
    EXPECT_EQ(rows()[1], "Globalstar: Online (75:03)");
}

TEST_F(StatusListTest, AValueThatDoesNotFitIsLoggedAndItsRowKeepsItsText) {
    settings.gpsActive = true;
    receiverFix();
    start();
    EXPECT_EQ(rows()[3], "Speed: 19 km/h");
    fix.speed = 20000;  // 37040 km/h does not fit 16 bits
    fix.heading = 90;
    fix.changed = true;
    form->updateStatus(false);
    EXPECT_EQ(log.lines, std::vector<std::string>{"<ERROR> updateStatus (Overflow)"});
    EXPECT_EQ(rows()[3], "Speed: 19 km/h");
    EXPECT_EQ(rows()[5], "Heading: 090");  // the next rows are still drawn
}

TEST_F(StatusListTest, TheColumnIsAsWideAsTheWidestText) {
    settings.cdpdActive = settings.gsActive = true;
    ports[3].cts = true;
    start();
    const QFontMetrics fm = form->ListView2->fontMetrics();
    auto widest = [&] {
        int w = 0;
        for (const std::string& r : rows())
            w = std::max(w, fm.horizontalAdvance(QString::fromStdString(r)));
        return w;
    };
    EXPECT_EQ(form->statusTextWidth, widest());
    EXPECT_EQ(form->ListView2->columnWidth(0), widest() + 12);
    const int before = form->ListView2->columnWidth(0);

    ports[3].cts = false;  // "Globalstar: Not attached? (check cable)" is the longest text
    gsLink.changed = true;
    form->updateStatus(false);
    EXPECT_GT(form->ListView2->columnWidth(0), before);
    EXPECT_EQ(form->ListView2->columnWidth(0),
              fm.horizontalAdvance("Globalstar: Not attached? (check cable)") + 12);

    settings.gsActive = false;
    gsLink.changed = true;
    form->updateStatus(false);
    EXPECT_EQ(form->ListView2->columnWidth(0), widest() + 12);  // narrower again
    EXPECT_LT(form->ListView2->columnWidth(0), before);

    // The widths are kept with the rows: a new font is measured again at the next full redraw.
    QFont larger = form->ListView2->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    form->ListView2->setFont(larger);
    form->updateStatus(true);
    const QFontMetrics largerFm = form->ListView2->fontMetrics();
    int w = 0;
    for (const std::string& r : rows()) w = std::max(w, largerFm.horizontalAdvance(QString::fromStdString(r)));
    EXPECT_GT(w, widest());
    EXPECT_EQ(form->ListView2->columnWidth(0), w + 12);
}

}  // namespace
}  // namespace tarvik
