// The About box, the splash and the hidden test panel, as real widgets on the offscreen platform: the About
// box opened from the main window's Help menu, the splash through the start-up sequence, the test panel on
// the main window's client area over a real message link and the real GPS parser.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/startup.h"
#include "link/linkfixture.h"
#include "mainwindow/form1_fixture.h"
#include "map/worlddata.h"
#include "platform/twips.h"
#include "support/idletickhost.h"
#include "support/modal.h"
#include "ui/extras/frmabout.h"
#include "ui/extras/frmsplash1.h"
#include "ui/extras/testpanel.h"
#include "ui/mainwindow/captionbar.h"
#include "ui/mainwindow/loglistwidget.h"
#include "ui/mainwindow/messageview.h"
#include "ui/map/mapcontrol.h"
#include "version.h"

namespace tarvik {
namespace {

using test::Form1Fixture;

TEST_F(Form1Fixture, AboutShowsTheVersionModallyAndClosesWithEnterOrEscape) {
    load().show();
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QString caption, title, disclaimer;
        QWidget* owner = nullptr;
        bool okIsDefault = false;
        test::whenModalShown([&](QDialog* box) {
            auto* about = qobject_cast<frmAbout*>(box);
            ASSERT_NE(about, nullptr);
            caption = about->windowTitle();
            title = about->lblTitle->text();
            disclaimer = about->lblDisclaimer->text();
            owner = about->parentWidget();
            okIsDefault = about->cmdOK->isDefault();
            QTest::keyClick(about, static_cast<Qt::Key>(key));
        });
        form->aboutChoice->trigger();  // returns when the box is closed
        EXPECT_EQ(caption, "About Tarvik");
        const QStringList lines = title.split('\n');
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], "Tarvik Version 4.4 Build 6");
        EXPECT_EQ(lines[1], QString::fromLatin1(kFileDescription));
        EXPECT_EQ(lines[2], "");
        EXPECT_EQ(lines[3], QString::fromLatin1(kLegalCopyright) + " " + QString::fromLatin1(kCompanyName));
        EXPECT_EQ(disclaimer, QString(frmAbout::kWebLine) + "\n" + frmAbout::kMailLine);
        EXPECT_EQ(owner, form.get());
        EXPECT_TRUE(okIsDefault);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(Splash, FillsItsLinesAndShowsItselfWhenMade) {
    frmSplash1 splash;
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.windowTitle(), "Tarvik");
    EXPECT_EQ(splash.lblVersion->text(), "Version 4.4 Build 6");
    EXPECT_EQ(splash.lblProductName->text(), "Tarvik");
    EXPECT_EQ(splash.lblWarning->text(), "Starting Program...");
    EXPECT_EQ(splash.Label1->text(), "");
    EXPECT_EQ(splash.lblPlatform->text(), "");
    // Any title but the other edition's: the company line in 18 pt, the legal notice followed by the company.
    EXPECT_EQ(splash.lblCompanyProduct->font().pointSizeF(), 18.0);
    EXPECT_EQ(splash.lblCompany->text(), QString::fromLatin1(kLegalCopyright) + " " + kCompanyName);
    EXPECT_EQ(splash.size(), QSize(twipsToPixels(7215), twipsToPixels(3375)));
    EXPECT_EQ(splash.Image1->geometry(), splash.rect());
    EXPECT_EQ(splash.imgLogo->y(), (splash.height() - splash.imgLogo->height()) / 2);
}

// Every line of the splash is readable: none lies over the logo, and each text fits its line, the longest
// progress text and a two-line error included.
TEST(Splash, NoTextLiesOverTheLogoAndEachFitsItsLine) {
    frmSplash1 splash;
    splash.setProgress(QStringLiteral("Loading and Updating Map..."));
    splash.showError(
        QStringLiteral("<ERROR> Could not open RF COM port 5 (/dev/ttyS4: No such file or directory)"));
    const QRect logo = splash.imgLogo->geometry();
    for (QLabel* l : splash.findChildren<QLabel*>()) {
        if (l == splash.imgLogo || l == splash.Image1 || l->text().isEmpty()) continue;
        SCOPED_TRACE(l->objectName().toStdString());
        EXPECT_FALSE(l->geometry().intersects(logo));
        EXPECT_TRUE(splash.rect().contains(l->geometry()));
        const QFontMetrics fm(l->font());
        if (l->wordWrap()) {
            const QRect needed = fm.boundingRect(QRect(0, 0, l->width(), 10000), Qt::TextWordWrap, l->text());
            EXPECT_LE(needed.height(), l->height());
        } else {
            EXPECT_LE(fm.horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
        }
    }
}

// The start-up sequence over a host whose splash is the real one: what the splash shows at each step.
class SplashHost : public StartupHost {
public:
    std::string folder;
    std::unique_ptr<frmSplash1> splash;
    std::vector<std::string> seen;  // "lblWarning text" while the splash is visible; "gone" after closing

    bool handOverToRunningInstance() override { return false; }
    std::string programFolder() override { return folder; }
    std::string environment(const std::string&) override { return "/tmp"; }
    void resetPppEscapeMap() override {}
    void showSplash() override { splash = std::make_unique<frmSplash1>(); }
    void setSplashProgress(const std::string& text) override {
        splash->setProgress(QString::fromStdString(text));
        if (splash->isVisible()) seen.push_back(splash->lblWarning->text().toStdString());
    }
    void createMainWindow() override {}
    void setWaitCursor(bool) override {}
    void loadWaypoints() override {}
    void initCRCTables() override {}
    void resetReportAge() override {}
    void loadMessageSound() override {}
    void initMap() override {}
    void initLinks() override {}
    void sendStart() override {}
    void InitHook() override {}
    std::vector<BearerModule> bearers;
    const std::vector<BearerModule>& bearerModules() override { return bearers; }
    void tryCOM2() override {}
    void tryUDPGPS() override {}
    void resetGPS(bool) override {}
    bool gpsEmulationRunning() override { return false; }
    void showTestPanel() override {}
    void chooseActive() override {}
    void closeSplash() override {
        splash->close();
        splash.reset();
    }
    void showMainWindow() override { seen.push_back(splash ? "still shown" : "gone"); }
    void queueStartupReport() override {}
    bool stopRequested() override { return false; }
};

TEST(Splash, ShowsTheProgressLinesDuringStartUp) {
    for (bool map : {false, true}) {
        QTemporaryDir dir;
        {
            QFile ini(dir.filePath("Tarvik.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(map ? "[MAPS]\r\nUseMapPoint=1\r\n" : "[MAPS]\r\nUseMapPoint=0\r\n");
        }
        SplashHost host;
        host.folder = dir.path().toStdString();
        test::FakeClock clock;
        test::FixedZone zone{TimeZoneRecord{}};
        test::RecordingLog log;
        TimeHelpers time{clock, zone, log};
        test::IdleTickHost tickHost;
        MainTick tick{time, log, tickHost};
        Settings settings;
        SettingsStore store{settings, log};
        Startup startup{settings, store, log, tick, host};
        ASSERT_TRUE(startup.Main());
        std::vector<std::string> expected = {"Initializing Ports...", "gone"};
        if (map) expected.insert(expected.begin(), "Loading and Updating Map...");
        EXPECT_EQ(host.seen, expected) << "map " << map;
    }
}

// The test panel on a real main window over a real message link and the real GPS parser.
struct TestPanelFixture : Form1Fixture {
    test::TempFolder folder;
    test::LinkRig rig{folder.path};
    Positioning positioning{rig.settings, rig.log, rig.time};
    TestPanel* panel = nullptr;

    void SetUp() override {
        Form1Fixture::SetUp();
        load();
        rig.start();
        rig.settings.minSats = 3;
        positioning.resetGPS(true);
        rig.clock.now = DateTime::fromParts(2026, 12, 17, 18, 30, 5);  // the zone is UTC
        panel = new TestPanel(positioning, rig.time, *rig.link, form->clientArea());
    }
    // The entries of the message table of one type.
    std::vector<const MsgRecord*> queued(std::int32_t type) const {
        std::vector<const MsgRecord*> out;
        for (const MsgRecord& e : rig.link->msgTable)
            if (e.length > 0 && e.type == type) out.push_back(&e);
        return out;
    }
};

TEST_F(TestPanelFixture, HiddenUntilTheEmulationIsShown) {
    form->show();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->Timer6->isActive());
    EXPECT_EQ(panel->Timer6->interval(), 1000);
    EXPECT_FALSE(panel->Check2->isVisible());
    EXPECT_TRUE(panel->Check3->isChecked());
    EXPECT_EQ(panel->Text2->text(), "000");

    panel->showEmulation();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->Check2->isVisible());  // "Old Time" stays hidden
    EXPECT_EQ(form->clientArea()->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_TRUE(form->clientArea()->autoFillBackground());
    // At the top right corner of the client area, and it stays there when the window is sized.
    EXPECT_EQ(panel->geometry().topRight().x(), form->clientArea()->width() - 1);
    form->resize(form->width() + 40, form->height());
    QTest::qWait(20);
    EXPECT_EQ(panel->geometry().right(), form->clientArea()->width() - 1);
    EXPECT_EQ(panel->y(), 0);
}

// Shown, the panel covers no pane of the window: not the top of the message view, and with the map on, not
// the map (whose navigation bar is at its top left), also after the window is sized.
TEST_F(TestPanelFixture, ShownItCoversNoPaneWithOrWithoutTheMap) {
    form->Frame4 = panel;
    form->resize(1000, 700);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    panel->showEmulation();
    form->doSize(true);  // as start-up does once the panel shows
    auto expectClear = [&](const char* when) {
        SCOPED_TRACE(when);
        QApplication::processEvents();
        const QRect p = panel->geometry();
        const QWidget* panes[] = {form->Picture1, form->RichTextBox1, form->Text1, form->Command1,
                                  form->Picture2, form->ListView2,    form->List1, form->Map};
        for (const QWidget* w : panes)
            if (w && w->isVisible())
                EXPECT_FALSE(p.intersects(w->geometry())) << w->objectName().toStdString();
    };
    expectClear("without the map");
    settings.useMapPoint = true;
    settings.appFolder = dir.path().toStdString() + "/";
    form->worldData = std::make_shared<map::WorldData>();
    form->initMap();
    ASSERT_TRUE(form->mapLoaded);
    expectClear("with the map");
    form->resize(1100, 650);
    expectClear("sized");
}

TEST_F(TestPanelFixture, SendFeedsTheDefaultPositionToTheParserAndAsksForAPoll) {
    panel->Slider2->setValue(15);
    panel->Text2->setText("45");
    QTest::mouseClick(panel->Command7, Qt::LeftButton);
    EXPECT_EQ(panel->lat, 35.714);
    EXPECT_EQ(panel->lon, -83.5126);
    EXPECT_EQ(panel->speed, 15);
    EXPECT_EQ(panel->heading, 45);
    EXPECT_TRUE(rig.link->pollRequest);
    const GpsFix& fix = positioning.currentFix;
    EXPECT_TRUE(fix.valid);
    EXPECT_NEAR(fix.latitude, 35.714, 1e-9);
    EXPECT_NEAR(fix.longitude, -83.5126, 1e-9);
    EXPECT_EQ(fix.speed, 15);
    EXPECT_EQ(fix.heading, 45);
    EXPECT_EQ(positioning.rmcAge, 0);
    EXPECT_FALSE(rig.log.containsPrefix("<GPS>")) << "no checksum or parse error";

    // "Valid" unchecked: the sentence carries V and the parser marks the fix not valid.
    panel->Check3->setChecked(false);
    EXPECT_NE(panel->emulateGPS().find(",V,"), std::string::npos);
    EXPECT_FALSE(fix.valid);
}

TEST_F(TestPanelFixture, ArrowsMoveByTheStepAndSend) {
    // The first "UP" with step 0 from (0, 0): the default position is not applied.
    panel->Slider1->setValue(0);
    QTest::mouseClick(panel->Command6[0], Qt::LeftButton);
    EXPECT_EQ(panel->lat, 0.0001);
    EXPECT_EQ(panel->lon, 0);
    EXPECT_TRUE(rig.link->pollRequest);
    EXPECT_NEAR(positioning.currentFix.latitude, 0.0001, 1e-9);

    panel->Slider1->setValue(3);  // 8 x 0.0001
    QTest::mouseClick(panel->Command6[3], Qt::LeftButton);
    QTest::mouseClick(panel->Command6[3], Qt::LeftButton);
    QTest::mouseClick(panel->Command6[2], Qt::LeftButton);
    QTest::mouseClick(panel->Command6[1], Qt::LeftButton);
    EXPECT_NEAR(panel->lon, 0.0008, 1e-12);
    EXPECT_NEAR(panel->lat, -0.0007, 1e-12);
    EXPECT_NEAR(positioning.currentFix.longitude, 0.0008, 1e-9);
    EXPECT_NEAR(positioning.currentFix.latitude, -0.0007, 1e-9);
}

TEST_F(TestPanelFixture, OldTimeLiesTenMinutesBackAcrossMidnight) {
    rig.clock.now = DateTime::fromParts(2026, 1, 15, 0, 5, 0);
    panel->Check2->setChecked(true);
    const std::string sentence = panel->emulateGPS();
    EXPECT_EQ(sentence.substr(0, 14), "$GPRMC,235500,");
    EXPECT_NE(sentence.find(",140126,,*"), std::string::npos) << sentence;
    EXPECT_EQ(positioning.currentFix.fixTime, DateTime::fromParts(2026, 1, 14, 23, 55, 0));
}

TEST_F(TestPanelFixture, ButtonsQueueTheirTestMessagesInTheOutbox) {
    rig.link->lastTag11 = -1;
    rig.link->lastTag12 = 0x01020304;
    QTest::mouseClick(panel->Command2, Qt::LeftButton);
    QTest::mouseClick(panel->Command3, Qt::LeftButton);
    QTest::mouseClick(panel->Command4, Qt::LeftButton);
    QTest::mouseClick(panel->Command5, Qt::LeftButton);
    ASSERT_EQ(queued(131).size(), 1u);
    const auto tests12 = queued(12);
    ASSERT_EQ(tests12.size(), 3u);
    const Bytes tags = {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01};
    std::vector<Bytes> bodies;
    for (const MsgRecord* e : tests12) {
        EXPECT_EQ(e->priority, 0);
        EXPECT_GE(e->fileOffset, 0) << "kept in the outbox";
        EXPECT_EQ(e->displayText, "");
        EXPECT_EQ(e->data.front(), 12);
        bodies.emplace_back(e->data.begin() + 1, e->data.end());
    }
    Bytes toTerminal = tags, noTerm = tags;
    toTerminal.push_back(254);
    noTerm.push_back(10);
    EXPECT_EQ(bodies, (std::vector<Bytes>{toTerminal, tags, noTerm}));
    const MsgRecord& t131 = *queued(131).front();
    EXPECT_EQ(t131.priority, 0);
    EXPECT_GE(t131.fileOffset, 0);
    EXPECT_EQ(t131.data.front(), 131);
    EXPECT_EQ(t131.data.back(), 138);
}

TEST_F(TestPanelFixture, BlockTellsTheLinkToHoldBackAcknowledgements) {
    EXPECT_FALSE(panel->blockAcknowledgements());
    QTest::mouseClick(panel->Check1, Qt::LeftButton);
    EXPECT_TRUE(panel->blockAcknowledgements());
}

}  // namespace
}  // namespace tarvik
