// The Options dialog and its OK over the real settings store and port openers: pseudo-terminals for the
// serial devices, UDP sockets on loopback.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <regex>

#include "options_rig.h"
#include "ui/dialogs/frmnewpass.h"
#include "ui/dialogs/settingspassword.h"

namespace tarvik {
namespace {

using test::OptionsRig;
using test::Pty;

TEST(OptionsLoad, ShowsTheValuesInForce) {
    OptionsRig r;
    Settings& s = r.settings;
    s.pdtPort = 11, s.pdtSettings = "9600,e,7,1", s.iridiumPort = 12, s.iridiumSettings = "19200,n,8,2";
    s.gsPort = 13, s.gsSettings = "38400,n,8,1", s.gsTransmitPort = 3000, s.gsReceivePort = 3001;
    s.gsPPPTimeout = 45, s.rfPort = 14, s.rfSettings = "4800,o,8,1", s.gpsPort = 15, s.gpsDebug = true;
    s.gpsUDPPort = 40000, s.gpsSettings = "4800,n,8,1", s.ipCheck = 900, s.cdpdReceivePort = 5005;
    s.cdpdTransmitPort = 5006, s.ipAddress1 = 10, s.ipAddress2 = 1, s.ipAddress3 = 2, s.ipAddress4 = 3;
    s.gsAddress1 = 192, s.gsAddress2 = 0, s.gsAddress3 = 2, s.gsAddress4 = 44,
    s.deviceID = 1 * 65536 + 200 * 256 + 7;
    s.emgDelay = 12, s.unitsKM = false, s.panicKey = 3, s.useMapPoint = true, s.usePanicKey = false,
    s.fontSize = 14;
    s.pdtActive = true, s.iridiumActive = false, s.rfActive = true, s.gpsActive = false,
    s.gpsUDPActive = true;
    s.cdpdPacketize = true, s.cdpdActive = true, s.gsActive = false;
    // A server address changed since start-up (by the server) is what the dialog shows.
    Form2& f = r.open();
    const std::pair<SelectAllBox*, const char*> texts[] = {
        {f.Text9, "11"},
        {f.Text8, "9600,e,7,1"},
        {f.Text25, "12"},
        {f.Text26, "19200,n,8,2"},
        {f.Text1, "13"},
        {f.Text2, "38400,n,8,1"},
        {f.Text15, "3000"},
        {f.Text6, "3001"},
        {f.Text16, "45"},
        {f.Text13, "14"},
        {f.Text14, "4800,o,8,1"},
        {f.Text7, "15"},
        {f.Text27, "40000"},
        {f.Text10, "4800,n,8,1"},
        {f.Text28, "900"},
        {f.Text11, "5005"},
        {f.Text3, "5006"},
        {f.Text24, "10"},
        {f.Text23, "1"},
        {f.Text22, "2"},
        {f.Text17, "3"},
        {f.Text18, "192"},
        {f.Text19, "0"},
        {f.Text20, "2"},
        {f.Text21, "44"},
        {f.Text12, "1.200.7"},
        {f.Text31, "12"},
        {f.Text30, "14"},
        {f.Text29, "/home/driver/.local/share/tarvik_messages.txt"},
    };
    for (const auto& [box, text] : texts)
        EXPECT_EQ(box->text().toStdString(), text) << box->objectName().toStdString();
    EXPECT_EQ(f.Text4->text().toStdString(), r.settings.appFolder + "data.in");
    EXPECT_EQ(f.Text5->text().toStdString(), r.settings.appFolder + "data.out");
    EXPECT_TRUE(f.Option4->isChecked());
    EXPECT_FALSE(f.Option5->isChecked());
    EXPECT_EQ(f.Combo1->currentText(), QStringLiteral("F3"));
    EXPECT_TRUE(f.Check9->isChecked());
    EXPECT_FALSE(f.Check8->isChecked());
    EXPECT_TRUE(f.Check6->isChecked());
    EXPECT_TRUE(f.Check1->isChecked());
    EXPECT_FALSE(f.Check5->isChecked());
    EXPECT_TRUE(f.Check7->isChecked());
    EXPECT_TRUE(f.Option3->isChecked());
    EXPECT_TRUE(f.Check3->isChecked());
    EXPECT_TRUE(f.Check4->isChecked());
    EXPECT_FALSE(f.Check2->isChecked());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Options"));
    EXPECT_TRUE(r.log.lines.empty());

    // The first tab and its frame only; every tab shows its own frame.
    EXPECT_EQ(f.TabStrip1->count(), 9);
    EXPECT_EQ(f.TabStrip1->currentIndex(), 0);
    for (int tab = 1; tab <= 9; ++tab) {
        f.TabStrip1->setCurrentIndex(tab - 1);
        for (int other = 1; other <= 9; ++other)
            EXPECT_EQ(f.tabFrame(other)->isVisible(), other == tab) << tab << " " << other;
    }
}

TEST(OptionsLoad, APanicKeyOutsideTheListShowsNoSelection) {
    for (int key : {0, 13}) {
        OptionsRig r;
        r.settings.panicKey = key;
        Form2& f = r.open();
        EXPECT_EQ(f.Combo1->currentIndex(), -1);
        EXPECT_EQ(r.log.lines.size(), key == 0 ? 0u : 1u);
        if (key == 13) EXPECT_EQ(r.log.lines[0], "<ERROR> optionsLoad (Invalid property value)");
        // OK then stores the default key.
        EXPECT_EQ(r.ok(), QString());
        EXPECT_EQ(r.settings.panicKey, 7);
        EXPECT_EQ(r.key("EMERGENCY", "Key"), "7");
    }
}

// Every tab shows whole at the dialog's size, whichever is selected, and its page lies inside the dialog.
TEST(OptionsForm, EveryTabShowsWholeWhicheverIsSelected) {
    OptionsRig r;
    Form2& f = r.open();
    QTabBar* tabs = f.TabStrip1;
    ASSERT_EQ(tabs->count(), 9);
    const QRect dialog = f.rect();
    for (int selected : {8, 0, 4, 7}) {
        SCOPED_TRACE(selected);
        tabs->setCurrentIndex(selected);
        QApplication::processEvents();
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect t = tabs->tabRect(i);
            EXPECT_GE(t.left(), 0) << tabs->tabText(i).toStdString();
            EXPECT_LE(t.right(), tabs->width() - 1) << tabs->tabText(i).toStdString();
            EXPECT_GE(t.width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)))
                << tabs->tabText(i).toStdString();
        }
        for (const QToolButton* scroll : tabs->findChildren<QToolButton*>())
            EXPECT_FALSE(scroll->isVisible());
        EXPECT_TRUE(dialog.contains(tabs->geometry()));
        QWidget* page = f.tabFrame(selected + 1);
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(dialog.contains(page->geometry()));
    }
    for (const QPushButton* b : {f.Command1, f.Command2, f.Command3})
        EXPECT_TRUE(dialog.contains(b->geometry())) << b->text().toStdString();
    EXPECT_EQ(f.Command2->geometry().right(),
              f.TabStrip1->geometry().right());  // Cancel under the strip's end
}

// The captions name what this system has: the terminal's own map, the Internet connection.
TEST(OptionsForm, CaptionsNameNoWindowsOrMapPointThings) {
    OptionsRig r;
    Form2& f = r.open();
    QStringList captions;
    for (int i = 0; i < f.TabStrip1->count(); ++i)
        captions << f.TabStrip1->tabText(i);
    for (const QAbstractButton* b : f.findChildren<QAbstractButton*>())
        captions << b->text();
    for (const QGroupBox* g : f.findChildren<QGroupBox*>())
        captions << g->title();
    for (const QLabel* l : f.findChildren<QLabel*>())
        captions << l->text();
    for (const QString& c : captions) {
        EXPECT_FALSE(c.contains("Windows")) << c.toStdString();
        EXPECT_FALSE(c.contains("MapPoint")) << c.toStdString();
    }
    EXPECT_EQ(f.TabStrip1->tabText(3), "Internet");
    EXPECT_EQ(f.fraWin->title(), "Internet (UDP)");
    EXPECT_EQ(f.Check4->text(), "Use Internet Connection");
    EXPECT_EQ(f.Check9->text(), "Show Map");
    EXPECT_GE(f.Check9->width(), f.Check9->sizeHint().width());
    EXPECT_GE(f.Check4->width(), f.Check4->sizeHint().width());
}

// ---- the checks ----------------------------------------------------------------------------------------

struct CheckCase {
    const char* box;
    const char* text;
    const char* message;  // nullptr: passes
    int tab;
};

TEST(OptionsChecks, EachWrongEntryGetsItsMessageOnItsTab) {
    const CheckCase cases[] = {
        {"Text12", "1.2", "Invalid ID Entered", 2},
        {"Text12", "256.1.1", "Invalid ID Entered", 2},
        {"Text12", "1.2.3", nullptr, 0},
        {"Text18", "", "Invalid IP Address Entered", 5},
        {"Text21", "256", "Invalid IP Address Entered", 5},
        {"Text19", "255", nullptr, 0},
        {"Text24", "0", nullptr, 0},
        {"Text17", "-1", "Invalid IP Address Entered", 4},
        {"Text23", "x", "Invalid IP Address Entered", 4},
        {"Text3", "0", "Invalid Port Number Entered", 4},
        {"Text11", "1e300", "Invalid Port Number Entered", 4},
        {"Text11", "65535", nullptr, 0},
        {"Text28", "59", "Invalid Keep Alive Time Entered", 4},
        {"Text28", "60", nullptr, 0},
        {"Text28", "64800", nullptr, 0},
        {"Text28", "64801", "Invalid Keep Alive Time Entered", 4},
        {"Text6", "65536", "Invalid Port Number Entered", 5},
        {"Text15", "abc", "Invalid Port Number Entered", 5},
        {"Text9", "257", "Invalid Port Number Entered", 6},
        {"Text9", "256", nullptr, 0},
        {"Text7", "0", "Invalid Port Number Entered", 8},
        {"Text27", "65536", "Invalid UDP Port Number Entered", 8},
        {"Text13", "", "Invalid Port Number Entered", 3},
        {"Text1", "300", "Invalid Port Number Entered", 5},
        {"Text25", "x", "Invalid Port Number Entered", 7},
        {"Text25", "1.5", nullptr, 0},
        {"Text16", "3", "Invalid Timeout Entered", 5},  // the start-up clamp's range, 4 to 60
        {"Text16", "4", nullptr, 0},
        {"Text16", "60", nullptr, 0},
        {"Text16", "61", "Invalid Timeout Entered", 5},
        {"Text16", "600", "Invalid Timeout Entered", 5},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " = '" + c.text + "'");
        OptionsRig r;
        Form2& f = r.open();
        auto* box = f.findChild<SelectAllBox*>(QLatin1String(c.box));
        ASSERT_NE(box, nullptr);
        box->setText(QString::fromLatin1(c.text));
        const Settings before = r.settings;
        const QString message = r.ok();
        if (!c.message) {
            EXPECT_EQ(message, QString());
            EXPECT_TRUE(r.accepted());
            continue;
        }
        EXPECT_EQ(message.toStdString(), c.message);
        EXPECT_EQ(r.beeper.beeps, std::vector<Beep>{Beep::Warning});
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.TabStrip1->currentIndex() + 1, c.tab);
        EXPECT_TRUE(f.tabFrame(c.tab)->isVisible());
        EXPECT_EQ(f.focusWidget(), box);  // the window's focus, whichever window the platform activates
        EXPECT_TRUE(box->text().isEmpty() ||
                    (box->selectionStart() == 0 && box->selectedText() == box->text()));
        EXPECT_EQ(box->text().toStdString(), c.text);  // a refused box keeps what was typed
        EXPECT_TRUE(r.settings == before);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(r.settings.iniFile)));
        EXPECT_EQ(r.initHooks + r.choices, 0);
    }
}

TEST(OptionsChecks, OnlyTheFirstBadBoxIsReportedAndThoseBeforeItAreRewritten) {
    OptionsRig r;
    Form2& f = r.open();
    f.Text18->setText(QStringLiteral("012"));
    f.Text19->setText(QStringLiteral("1e2"));
    f.Text3->setText(QStringLiteral("12.7"));
    f.Text11->setText(QStringLiteral(" 80 "));
    f.Text12->setText(QStringLiteral("1.2"));
    f.Text7->setText(QStringLiteral("0"));
    EXPECT_EQ(r.ok(), QStringLiteral("Invalid ID Entered"));
    EXPECT_EQ(f.TabStrip1->currentIndex() + 1, 2);
    EXPECT_EQ(f.Text18->text(), QStringLiteral("012"));
    f.Text12->setText(QStringLiteral("1.2.3"));
    EXPECT_EQ(r.ok(), QStringLiteral("Invalid Port Number Entered"));
    EXPECT_EQ(f.TabStrip1->currentIndex() + 1, 8);
    EXPECT_EQ(f.Text18->text(), QStringLiteral("12"));
    EXPECT_EQ(f.Text19->text(), QStringLiteral("100"));
    EXPECT_EQ(f.Text3->text(), QStringLiteral("13"));
    EXPECT_EQ(f.Text11->text(), QStringLiteral("80"));
    EXPECT_EQ(f.Text12->text(), QStringLiteral("1.2.3"));
    // Switching tabs afterwards works as before.
    f.TabStrip1->setCurrentIndex(0);
    EXPECT_TRUE(f.Frame1->isVisible());
    EXPECT_FALSE(f.fraGPS->isVisible());
}

// ---- storing and writing -------------------------------------------------------------------------------

TEST(OptionsOK, NoChangeWritesEveryKeyAndReopensNothing) {
    OptionsRig r;
    Pty sat, gps, rf, gs, iridium;
    r.attach(1, sat), r.attach(2, gps), r.attach(3, rf), r.attach(4, gs), r.attach(5, iridium);
    r.settings.pdtPort = 1, r.settings.gpsPort = 2, r.settings.rfPort = 3, r.settings.gsPort = 4;
    r.settings.iridiumPort = 5;
    r.settings.pdtActive = r.settings.gpsActive = r.settings.rfActive = r.settings.gsActive = true;
    r.settings.iridiumActive = r.settings.cdpdActive = true;
    r.settings.cdpdReceivePort = test::freeUdpPort();
    r.settings.useMapPoint = true;
    r.mapLoaded = true;
    r.settings.prevAddress1 = 10, r.settings.gsPrevAddress4 = 9;
    r.startUp();
    ASSERT_TRUE(r.com1.CommIsOpen() && r.com2.CommIsOpen() && r.com3.CommIsOpen() && r.com4.CommIsOpen() &&
                r.com5.CommIsOpen());
    ASSERT_EQ(r.winsock3.state(), 1);
    Settings expected = r.settings;
    expected.prevAddress1 = expected.gsPrevAddress4 = 0;

    r.open();
    EXPECT_EQ(r.ok(), QString());
    EXPECT_TRUE(r.accepted());
    EXPECT_TRUE(r.openerLines().empty());
    EXPECT_TRUE(r.com1.CommIsOpen() && r.com2.CommIsOpen() && r.com3.CommIsOpen() && r.com4.CommIsOpen() &&
                r.com5.CommIsOpen());
    EXPECT_EQ(r.winsock3.state(), 1);
    EXPECT_TRUE(r.settings == expected);
    EXPECT_EQ(r.initMaps, 0);
    EXPECT_EQ(r.initHooks, 1);
    EXPECT_EQ(r.choices, 1);
    EXPECT_EQ(r.focuses, 1);
    EXPECT_EQ(r.fontSizes, std::vector<int>{10});
    EXPECT_TRUE(r.log.lines.empty());

    // All 44 keys, and neither the previous addresses nor the password.
    const std::string file = r.file();
    const std::regex keyLine("^[A-Za-z0-9]+=", std::regex::multiline);
    EXPECT_EQ(std::distance(std::sregex_iterator(file.begin(), file.end(), keyLine), std::sregex_iterator()),
              44);
    EXPECT_EQ(file.find("PrevAddress"), std::string::npos);
    EXPECT_EQ(r.key("GENERAL", "Settings"), "<none>");
    struct Key {
        const char *section, *key, *value;
    };
    const std::string port = std::to_string(r.settings.cdpdReceivePort);
    const Key some[] = {{"PDT", "Active", "True"},
                        {"GPS", "UDPActive", "False"},
                        {"PDT", "Port", "1"},
                        {"GS", "Settings", "38400,n,8,1"},
                        {"CDPD", "ReceivePort", port.c_str()},
                        {"IP", "Address1", "127"},
                        {"IP", "GSAddress4", "1"},
                        {"GENERAL", "DeviceID", "255.255.255"},
                        {"MAPS", "UseMapPoint", "True"},
                        {"GENERAL", "UnitsKM", "True"},
                        {"EMERGENCY", "Key", "7"},
                        {"EMERGENCY", "UsePanicKey", "True"},
                        {"GENERAL", "FontSize", "10"},
                        {"EMERGENCY", "Delay", "5"},
                        {"IP", "Check", "840"},
                        {"GS", "PPPTimeout", "5"}};
    for (const Key& k : some)
        EXPECT_EQ(r.key(k.section, k.key), k.value) << k.section << "/" << k.key;
}

TEST(OptionsOK, ChangingOnePortReopensOnlyThatDevice) {
    struct Row {
        const char* name;
        std::function<SelectAllBox*(Form2&)> box;
        std::vector<std::string> lines;  // with N for the new COM number
    };
    const Row rows[] = {
        {"PDT", [](Form2& f) { return f.Text9; }, {"<COM> MSat port closed", "<COM> MSat port N open"}},
        {"GPS",
         [](Form2& f) { return f.Text7; },
         {"<COM> External GPS port closed", "<COM> External GPS port N open"}},
        {"RF", [](Form2& f) { return f.Text13; }, {"<COM> RF port closed", "<COM> RF port N open"}},
        {"Globalstar",
         [](Form2& f) { return f.Text1; },
         {"<COM> Globalstar port closed", "<COM> Globalstar port N open"}},
        {"Iridium",
         [](Form2& f) { return f.Text25; },
         {"<COM> Iridium port closed", "<COM> Iridium port N open"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OptionsRig r;
        Pty ports[5], spare;
        for (int n = 1; n <= 5; ++n)
            r.attach(n, ports[n - 1]);
        r.attach(9, spare);
        r.settings.pdtPort = 1, r.settings.gpsPort = 2, r.settings.rfPort = 3, r.settings.gsPort = 4;
        r.settings.iridiumPort = 5;
        r.settings.pdtActive = r.settings.gpsActive = r.settings.rfActive = r.settings.gsActive = true;
        r.settings.iridiumActive = true;
        r.startUp();
        Form2& f = r.open();
        row.box(f)->setText(QStringLiteral("9"));
        EXPECT_EQ(r.ok(), QString());
        std::vector<std::string> expected;
        for (std::string l : row.lines)
            expected.push_back(std::regex_replace(l, std::regex(" N "), " 9 "));
        EXPECT_EQ(r.openerLines(), expected);
    }
}

TEST(OptionsOK, ValuesWithoutADeviceReopenNothing) {
    OptionsRig r;
    Pty gs;
    r.attach(1, gs);
    r.settings.gsActive = r.settings.cdpdActive = true;
    r.settings.cdpdReceivePort = test::freeUdpPort();
    r.startUp();
    Form2& f = r.open();
    f.Text3->setText(QStringLiteral("5000"));   // Internet TX port
    f.Text15->setText(QStringLiteral("5001"));  // Globalstar TX port
    f.Text16->setText(QStringLiteral("30"));
    f.Text28->setText(QStringLiteral("600"));
    f.Text24->setText(QStringLiteral("10"));
    f.Text21->setText(QStringLiteral("99"));
    EXPECT_EQ(r.ok(), QString());
    EXPECT_TRUE(r.openerLines().empty());
    EXPECT_EQ(r.settings.cdpdTransmitPort, 5000);
    EXPECT_EQ(r.settings.gsTransmitPort, 5001);
    EXPECT_EQ(r.settings.gsPPPTimeout, 30);
    EXPECT_EQ(r.settings.ipCheck, 600);
    EXPECT_EQ(r.settings.ipAddress1, 10);
    EXPECT_EQ(r.settings.gsAddress4, 99);
    EXPECT_EQ(r.key("IP", "Check"), "600");
}

TEST(OptionsOK, TheInternetSocketRebindsOnANewPortAndRetriesAFailedBind) {
    OptionsRig r;
    QUdpSocket holder;  // another program on the port
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    const int held = holder.localPort();
    r.settings.cdpdActive = true;
    r.settings.cdpdReceivePort = held;
    r.startUp();
    ASSERT_EQ(r.winsock3.state(), 0);
    const std::string inUse =
        "<WARNING> Internet Port " + std::to_string(held) + " in use by another application!";

    // No change while the bind failed: it is tried again.
    r.open();
    EXPECT_EQ(r.ok(), QString());
    EXPECT_EQ(r.openerLines(), std::vector<std::string>{inUse});
    // The other program lets go: the next OK binds.
    holder.close();
    r.log.lines.clear();
    r.open();
    EXPECT_EQ(r.ok(), QString());
    EXPECT_EQ(r.openerLines(),
              std::vector<std::string>{"<INTERNET> Listening on UDP port " + std::to_string(held)});
    EXPECT_EQ(r.winsock3.state(), 1);
    // A new RX port re-binds; switching the box off closes the socket.
    const int next = test::freeUdpPort();
    r.log.lines.clear();
    Form2& f = r.open();
    f.Text11->setText(QString::number(next));
    EXPECT_EQ(r.ok(), QString());
    EXPECT_EQ(r.openerLines(),
              std::vector<std::string>{"<INTERNET> Listening on UDP port " + std::to_string(next)});
    QUdpSocket probe;
    EXPECT_FALSE(probe.bind(QHostAddress::AnyIPv4, next, QAbstractSocket::DontShareAddress));
    r.open().Check4->setChecked(false);
    EXPECT_EQ(r.ok(), QString());
    EXPECT_EQ(r.winsock3.state(), 0);
    EXPECT_EQ(r.key("CDPD", "Active"), "False");
}

TEST(OptionsOK, SwitchingTheGpsSourceFromSerialToUdpClosesTheSerialPortFirst) {
    OptionsRig r;
    Pty gps;
    r.attach(2, gps);
    r.settings.gpsActive = true;
    r.startUp();
    ASSERT_TRUE(r.com2.CommIsOpen());
    const int udp = test::freeUdpPort();
    ASSERT_GT(udp, 32767);  // a port beyond 16 bits is stored whole
    Form2& f = r.open();
    f.Option3->setChecked(true);
    f.Text27->setText(QString::number(udp));
    EXPECT_EQ(r.ok(), QString());
    EXPECT_EQ(r.openerLines(),
              (std::vector<std::string>{"<COM> External GPS port closed",
                                        "<GPS> Listening on UDP port " + std::to_string(udp)}));
    EXPECT_FALSE(r.com2.CommIsOpen());
    EXPECT_EQ(r.winsock4.state(), 1);
    EXPECT_EQ(r.settings.gpsUDPPort, udp);
    EXPECT_EQ(r.key("GPS", "UDPPort"), std::to_string(udp));
    EXPECT_FALSE(r.settings.gpsActive);
    EXPECT_TRUE(r.settings.gpsUDPActive);
}

TEST(OptionsOK, ASerialDeviceSwitchedOffClosesAndOneThatFailsIsTriedAtEveryOK) {
    OptionsRig r;
    Pty sat, rf;
    r.attach(1, sat), r.attach(3, rf);
    r.settings.pdtActive = r.settings.rfActive = true;
    r.settings.rfPort = 3;
    // Another program holds the terminal's port.
    const int held = ::open(sat.slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    r.startUp();
    ASSERT_FALSE(r.com1.CommIsOpen());
    ASSERT_TRUE(r.com3.CommIsOpen());
    for (int i = 0; i < 2; ++i) {
        r.dialogs.infos.clear();
        r.open();
        EXPECT_EQ(r.ok(), QString());
        EXPECT_EQ(r.dialogs.infos, std::vector<std::string>{"Could not open MSat COM port 1"});
    }
    ::close(held);
    // "Use RF" off: its open port is closed.
    r.log.lines.clear();
    r.open().Check7->setChecked(false);
    EXPECT_EQ(r.ok(), QString());
    EXPECT_FALSE(r.com3.CommIsOpen());
    EXPECT_TRUE(r.com1.CommIsOpen());  // the terminal's port, free now, opened too
    EXPECT_FALSE(r.settings.rfActive);
}

TEST(OptionsOK, FontSizeTriggerDelayAndPanicKeyAreBroughtIntoRange) {
    struct Case {
        const char *font, *delay;
        int fontSize;
        const char* delayShown;
        int emgDelay;
    };
    const Case cases[] = {
        {"abc", "-5", 6, "0", 0},      {"3", "abc", 6, "abc", 0},     {"40", "x12", 30, "x12", 0},
        {"12.5", "9x9", 12, "9x9", 9}, {"30", "1e4", 30, "999", 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + c.delay);
        OptionsRig r;
        Form2& f = r.open();
        f.Text30->setText(QString::fromLatin1(c.font));
        f.Text31->setText(QString::fromLatin1(c.delay));
        f.Combo1->setCurrentIndex(-1);
        f.Check8->setChecked(false);
        EXPECT_EQ(r.ok(), QString());
        EXPECT_EQ(r.settings.fontSize, c.fontSize);
        EXPECT_EQ(f.Text30->text().toInt(), c.fontSize);
        EXPECT_EQ(f.Text31->text().toStdString(), c.delayShown);
        EXPECT_EQ(r.settings.emgDelay, c.emgDelay);
        EXPECT_EQ(r.fontSizes, std::vector<int>{c.fontSize});
        EXPECT_EQ(r.settings.panicKey, 7);
        EXPECT_FALSE(r.settings.usePanicKey);
        EXPECT_EQ(r.initHooks, 1);  // which then leaves no key registered
    }
}

TEST(OptionsOK, UseMapPointUncheckedReinitialisesTheMapAtEveryOK) {
    OptionsRig r;
    r.settings.useMapPoint = false;
    for (int i = 1; i <= 2; ++i) {
        r.open();
        r.ok();
        EXPECT_EQ(r.initMaps, i);
    }
    // Checked while the map failed to load: not retried; checking it after it was off is.
    r.open().Check9->setChecked(true);
    r.ok();
    EXPECT_EQ(r.initMaps, 3);
    r.open();
    r.ok();
    EXPECT_EQ(r.initMaps, 3);
}

TEST(OptionsOK, DefaultsThenOKStoresThemAndDefaultsThenCancelNothing) {
    OptionsRig r;
    r.settings.cdpdTransmitPort = 9, r.settings.gpsSettings = "9600,n,8,1", r.settings.rxFile = "/tmp/in";
    r.settings.pdtPort = 4, r.settings.msgFile = "/tmp/history.txt";
    Form2& f = r.open();
    f.Command3->click();
    f.Command2->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(r.settings.cdpdTransmitPort, 9);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(r.settings.iniFile)));

    r.open().Command3->click();
    EXPECT_EQ(r.ok(), QString());
    EXPECT_EQ(r.settings.cdpdTransmitPort, 4004);
    EXPECT_EQ(r.settings.gpsSettings, "4800,n,8,1");
    EXPECT_EQ(r.settings.iridiumSettings, "19200,n,8,1");
    EXPECT_EQ(r.settings.rxFile, r.settings.appFolder + "data.in");
    EXPECT_EQ(r.settings.txFile, r.settings.appFolder + "data.out");
    EXPECT_EQ(r.settings.pdtPort, 4);
    EXPECT_EQ(r.settings.msgFile, "/tmp/history.txt");
}

TEST(OptionsOK, ASettingsPasswordIsAskedBeforeAnyCheck) {
    OptionsRig r;
    r.settings.settingsPassword = hashSettingsPassword(QStringLiteral("Secret"));
    Form2& f = r.open();
    f.Text7->setText(QStringLiteral("0"));  // a bad box, not reached while the prompt is refused
    f.Text30->setText(QStringLiteral("20"));
    int prompts = 0;
    EXPECT_EQ(r.ok([&](frmPass* p) {
        ++prompts;
        p->Command2->click();
    }),
              QString());
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.Text7->text(), QStringLiteral("0"));
    EXPECT_EQ(r.settings.fontSize, 10);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(r.settings.iniFile)));
    // The right password: the checks run (and stop at the bad box).
    EXPECT_EQ(r.ok([&](frmPass* p) {
        ++prompts;
        p->Text1->setText(QStringLiteral("Secret"));
        p->Command1->click();
    }),
              QStringLiteral("Invalid Port Number Entered"));
    EXPECT_EQ(prompts, 2);
    // Every OK asks again.
    f.Text7->setText(QStringLiteral("2"));
    EXPECT_EQ(r.ok([&](frmPass* p) {
        ++prompts;
        p->Text1->setText(QStringLiteral("Secret"));
        p->Command1->click();
    }),
              QString());
    EXPECT_EQ(prompts, 3);
    EXPECT_TRUE(r.accepted());
    EXPECT_EQ(r.settings.fontSize, 20);
}

TEST(OptionsOK, APasswordChangedThroughTheDialogStaysAfterCancel) {
    OptionsRig r;
    Form2& f = r.open();
    test::whenModalShown([](QDialog* d) {
        auto* change = qobject_cast<frmNewPass*>(d);
        ASSERT_NE(change, nullptr);
        change->Text2->setText(QStringLiteral("Secret"));
        change->Text3->setText(QStringLiteral("Secret"));
        change->Command1->click();
    });
    f.Command4->click();
    f.Command2->click();
    EXPECT_TRUE(checkSettingsPassword(r.settings.settingsPassword, QStringLiteral("Secret")));
    EXPECT_EQ(r.key("GENERAL", "Settings"), r.settings.settingsPassword);
}

TEST(OptionsOK, ASettingsFileThatCannotBeWrittenKeepsTheNewValuesForTheRun) {
    OptionsRig r;
    r.store.beforeReplace = [] { throw std::runtime_error("Read-only file system"); };
    r.open().Text30->setText(QStringLiteral("16"));
    EXPECT_EQ(r.ok(), QString());
    EXPECT_EQ(r.settings.fontSize, 16);
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"<ERROR> WriteSetting (Read-only file system)"});
}

}  // namespace
}  // namespace tarvik
