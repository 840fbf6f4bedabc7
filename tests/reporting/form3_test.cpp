// The Reporting dialog on the offscreen platform: opening from the main window, the boxes in km and in
// miles, the tabs, OK with its corrections and the keys written to Tarvik.ini, the settings password,
// Cancel; the waypoint tab with the real editor, message boxes and yes/no box, waypoint.dat rewritten; and
// a server waypoint message through the real link while the dialog is open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "app/linkadapters.h"
#include "core/settingsstore.h"
#include "core/waypoints.h"
#include "link/link.h"
#include "mainwindow/form1_fixture.h"
#include "support/fakebearers.h"
#include "support/fakelink.h"
#include "support/fakes.h"
#include "support/reportingdefaults.h"
#include "ui/dialogs/frminfo.h"
#include "ui/dialogs/frmpass.h"
#include "ui/dialogs/frmyesno.h"
#include "ui/dialogs/settingspassword.h"
#include "ui/reporting/form3.h"
#include "ui/reporting/frmwaypoint.h"

namespace tarvik::test {
namespace {

// Runs `action` once the modal window named `name` is shown and on top of the modal windows (the
// program's own modal loops keep running meanwhile). The watch ends when it has run, or when the returned
// timer is deleted.
QPointer<QTimer> whenShown(const char* name, std::function<void(QDialog*)> action) {
    // The caller arms this before the click that opens the window, because that click does not
    // return until the modal window has closed; the timer fires inside the window's own event
    // loop.
    auto* poll = new QTimer;
    const QString wanted = QString::fromLatin1(name);
    QObject::connect(poll, &QTimer::timeout, [poll, wanted, action] {
        // activeModalWidget gives the topmost modal window, so a watch for the editor stays quiet
        // while a message box lies over it.
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != wanted || !box->isVisible()) return;
        // Stopped before the action runs: the action may open another modal window, whose loop
        // would otherwise fire this timer again. Deletion is put off because this code runs inside
        // the timer's own signal and the action is held by the connected lambda.
        poll->stop();
        poll->deleteLater();
        action(box);
    });
    poll->start(5);
    return poll;
}

// Clicks that must open no modal window: one that opens anyway is counted and closed, so the test goes on.
int modalsOpenedBy(const std::function<void()>& clicks) {
    // Counts at most one window of either name, since a watch ends after its first hit.
    int opened = 0;
    std::function<void(QDialog*)> close = [&](QDialog* d) {
        ++opened;
        // Hiding a QDialog ends its exec loop, so the click that opened it returns and the
        // remaining clicks still run.
        d->hide();
    };
    QPointer<QTimer> watch = whenShown("frmWaypoint", close);
    QPointer<QTimer> question = whenShown("frmYesNo", close);
    clicks();
    // Gives a window that opens a little late the time to be seen.
    QTest::qWait(50);
    // The QPointer is null if the watch has fired and deleted itself, and deleting null does
    // nothing. A watch left running would fire on a window opened later in the test.
    delete watch.data();
    delete question.data();
    return opened;
}

// Types the five texts into the waypoint editor and presses OK.
void fillEditor(QDialog* d, const char* id, const char* lat, const char* lon, const char* inner,
                const char* outer) {
    // The cast relies on the caller having waited for the name frmWaypoint. Just the five boxes
    // are set here; the callers click OKButton themselves.
    auto* e = static_cast<frmWaypoint*>(d);
    e->Text1->setText(QString::fromLatin1(id));
    e->Text2->setText(QString::fromLatin1(lat));
    e->Text3->setText(QString::fromLatin1(lon));
    e->Text4->setText(QString::fromLatin1(inner));
    e->Text5->setText(QString::fromLatin1(outer));
}

// Works for frmInfo and frmYesNo, which both keep their text in Label1. A dialog without such a
// label would give a null pointer here.
QString labelOf(QDialog* d) {
    return d->findChild<QLabel*>(QStringLiteral("Label1"))->text();
}

struct ReportingDialog : ::testing::Test {
    QTemporaryDir dir;
    RecordingLog log;
    RecordingBeeper beeper;
    Settings settings = defaultReportingSettings(true);
    SettingsStore store{settings, log};
    WaypointTable waypoints;
    ReportingServices services{settings, store, waypoints, log, beeper};
    std::unique_ptr<Form3> form;

    void SetUp() override {
        // File names are made by plain joining, so the folder must end in a slash. A test that
        // assigns a whole new Settings has to set both paths again.
        settings.appFolder = dir.path().toStdString() + "/";
        settings.iniFile = settings.appFolder + "Tarvik.ini";
    }
    Form3& open() {
        // A second call builds the new dialog before the old one is destroyed, and references from
        // the earlier call are then dead. The dialog is shown without exec, so the test goes on
        // while it is open.
        form = std::make_unique<Form3>(services, nullptr);
        form->show();
        return *form;
    }
    void addWaypoints(std::initializer_list<std::int32_t> ids) {
        for (std::int32_t id : ids) {
            // addWaypoint returns the table index of the new entry. Indexes count from 1 in order
            // of adding, so {3, 10, 7} puts waypoint 10 at index 2. Nothing is written to
            // waypoint.dat here.
            WaypointRecord& w = waypoints.wayPoints[static_cast<std::size_t>(waypoints.addWaypoint(id))];
            w.latitude = 45.5;
            w.longitude = -3;
            w.innerRadius = 200;
            w.outerRadius = 400;
        }
    }
    // IDs in the order shown, which is not the order of the table.
    std::vector<std::string> listedIds() const {
        std::vector<std::string> ids;
        for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i)
            ids.push_back(form->ListView1->topLevelItem(i)->text(0).toStdString());
        return ids;
    }
    std::string selectedId() const {
        auto items = form->ListView1->selectedItems();
        return items.isEmpty() ? std::string() : items.front()->text(0).toStdString();
    }
    void select(const char* id) {
        // An exact match on the ID column, so that 1 would not find 10.
        auto items = form->ListView1->findItems(QString::fromLatin1(id), Qt::MatchExactly, 0);
        // Leaves this helper but not the test that called it, as an ASSERT returns from its own
        // function.
        ASSERT_EQ(items.size(), 1);
        form->ListView1->setCurrentItem(items.front());
        form->ListView1->setFocus();
    }
    // -999 stands for a key that is missing from the file, so a value that was not written cannot
    // pass for a stored one.
    std::int32_t ini(const char* section, const char* key) { return store.GetSettingInt(section, key, -999); }
    bool iniExists() const { return std::filesystem::exists(settings.iniFile); }
    // waypoint.dat as written, read back through the file format.
    WaypointTable fileTable() const {
        // Reads from the disk and not from the table in memory, so a change that was made but not
        // saved shows up as a difference.
        std::ifstream in(settings.appFolder + "waypoint.dat", std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        WaypointTable t;
        EXPECT_TRUE(waypointfile::decode(bytes, t));
        return t;
    }
};

TEST_F(ReportingDialog, OpensOnTheEmergencyTabWithTheSettingsInKm) {
    Form3& f = open();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Reporting"));
    EXPECT_EQ(f.TabStrip1->currentIndex(), 0);
    EXPECT_TRUE(f.Frame7->isVisible());
    for (QGroupBox* other : {f.Frame8, f.Frame9, f.Frame10, f.Frame14, f.Frame1})
        EXPECT_FALSE(other->isVisible());
    // Speeds are stored in tenths of km/h and distances in metres: a city threshold of 400 shows
    // as 40, an emergency distance of 100 as 0.10.
    EXPECT_EQ(f.Text5->text(), QStringLiteral("5"));
    EXPECT_EQ(f.Text2->text(), QStringLiteral("0.10"));
    EXPECT_EQ(f.Text24->text(), QStringLiteral("40"));
    EXPECT_EQ(f.Text30->text(), QStringLiteral("1.00"));
    EXPECT_EQ(f.Text6->text(), QStringLiteral("70"));
    EXPECT_EQ(f.Text25->text(), QStringLiteral("10.00"));
    EXPECT_EQ(f.Text29->text(), QStringLiteral("130"));
    EXPECT_EQ(f.Text35->text(), QStringLiteral("10"));
    EXPECT_EQ(f.Text36->text(), QStringLiteral("30"));
    EXPECT_EQ(f.Label26->text(), QStringLiteral("City Threshold (km/h):"));
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Report Dist (km):"));
    EXPECT_TRUE(f.Check13->isChecked());
    EXPECT_FALSE(f.Check9->isChecked());
    EXPECT_EQ(f.Combo2->count(), 3);
    EXPECT_EQ(f.Combo2->currentText(), QStringLiteral("Positions"));
    EXPECT_EQ(f.Text5->maxLength(), 3);
    EXPECT_EQ(f.Text32->maxLength(), 5);
    // A box entered from the keyboard selects its whole text.
    f.activateWindow();
    // Focus needs an active window, so the keyboard part waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.Text5->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(f.Text5, Qt::Key_Tab);
    EXPECT_TRUE(f.Text1->hasFocus());
    EXPECT_EQ(f.Text1->selectedText(), QStringLiteral("30"));

    // Ordered by tab and not by frame number: Frame14 belongs to the fourth tab and Frame10 to the
    // fifth.
    QGroupBox* byTab[] = {f.Frame7, f.Frame8, f.Frame9, f.Frame14, f.Frame10, f.Frame1};
    // Runs backwards because the dialog opens on tab 0: the first step is then a real change, and
    // the way back to the first tab is covered too.
    for (int tab = 5; tab >= 0; --tab) {
        f.TabStrip1->setCurrentIndex(tab);
        for (int other = 0; other < 6; ++other)
            EXPECT_EQ(byTab[other]->isVisible(), other == tab) << "tab " << tab << " frame " << other;
    }
}

TEST_F(ReportingDialog, ShowsMilesAndTheBufferTypeOutOfRangeAsPositions) {
    // Set before open(), since the boxes are filled when the dialog opens.
    settings.unitsKM = false;
    settings.bufferEvents = 7;
    Form3& f = open();
    // The figures follow from a factor of 1.6: 40 / 1.6 = 25, 130 / 1.6 = 81.25 shown as 81, 30 /
    // 1.6 = 18.75 shown as 19, and 1.00 / 1.6 = 0.625 shown as 0.63.
    EXPECT_EQ(f.Text24->text(), QStringLiteral("25"));
    EXPECT_EQ(f.Text29->text(), QStringLiteral("81"));
    EXPECT_EQ(f.Text35->text(), QStringLiteral("6"));
    EXPECT_EQ(f.Text36->text(), QStringLiteral("19"));
    EXPECT_EQ(f.Text30->text(), QStringLiteral("0.63"));
    EXPECT_EQ(f.Text2->text(), QStringLiteral("0.06"));
    EXPECT_EQ(f.Text25->text(), QStringLiteral("6.25"));
    EXPECT_EQ(f.Label38->text(), QStringLiteral("Restart Spd (mph):"));
    EXPECT_EQ(f.Label37->text(), QStringLiteral("Report Dist (miles):"));
    EXPECT_EQ(f.Combo2->currentIndex(), 0);
    f.Command2->click();                  // Cancel
    // The 7 has been replaced by 0 although the dialog was cancelled.
    EXPECT_EQ(settings.bufferEvents, 0);  // in memory only
    EXPECT_FALSE(iniExists());
}

TEST_F(ReportingDialog, UneditedOkKeepsTheSettingsAndWritesThemInKm) {
    // A full copy, so that OK may not alter any setting, including those that have no box.
    const Settings before = settings;
    Form3& f = open();
    f.Command1->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(settings, before);
    EXPECT_EQ(ini("REPORTING", "CityThreshold"), 400);
    EXPECT_EQ(ini("REPORTING", "StopSpeed"), 100);
    EXPECT_EQ(ini("REPORTING", "Buffer"), 3600);
    EXPECT_EQ(ini("EMERGENCY", "Distance"), 100);
    EXPECT_EQ(ini("EMERGENCY", "Delay"), 5);
    // Check boxes are stored as the words True and False, hence the read as a string.
    EXPECT_EQ(store.GetSettingStr("EMERGENCY", "UseDistEmg", ""), "True");
    EXPECT_TRUE(log.lines.empty());
}

// The boxes show speeds and distances rounded (1000 m as 0.63 miles, 1300 tenths of km/h as 81 mph): a box
// the user did not change keeps its stored value exactly, in both units; an edited box is converted.
TEST_F(ReportingDialog, UneditedBoxesKeepTheirStoredValuesExactly) {
    for (bool km : {false, true}) {
        SCOPED_TRACE(km ? "km" : "miles");
        // Replaces all settings, the two paths included, so these are set again below.
        settings = defaultReportingSettings(km);
        settings.appFolder = dir.path().toStdString() + "/";
        settings.iniFile = settings.appFolder + "Tarvik.ini";
        // Values that the boxes cannot show exactly. Read back from its box, 105 would turn into
        // 100 from "10" km/h or 112 from "7" mph, so a needless conversion fails the comparison
        // below.
        settings.stopSpeed = 105;  // "10" km/h, "7" mph
        settings.highwayDist = 10005;
        settings.emgDistance = 1305;
        const Settings before = settings;
        Form3& f = open();
        f.Command1->click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(settings, before);
        EXPECT_EQ(ini("REPORTING", "CityDist"), 1000);
        EXPECT_EQ(ini("REPORTING", "OverSpeed"), 1300);
        EXPECT_EQ(ini("REPORTING", "StopSpeed"), 105);
        EXPECT_EQ(ini("REPORTING", "GoSpeed"), 300);
        EXPECT_EQ(ini("REPORTING", "HighwayDist"), 10005);
        EXPECT_EQ(ini("EMERGENCY", "Distance"), 1305);
    }
    // An edited box takes the figure typed.
    Form3& f = open();
    // The loop ended in km, so 82 is stored as 820, while the untouched stop speed keeps its odd
    // 105.
    f.Text29->setText(QStringLiteral("82"));  // maximum speed, km/h
    f.Command1->click();
    EXPECT_EQ(settings.overSpeed, 820);
    EXPECT_EQ(settings.stopSpeed, 105);
}

TEST_F(ReportingDialog, OkCorrectsTheBoxesConvertsAndWrites) {
    Form3& f = open();
    // Two limits follow one another: the box is cut to 65535, then the stored value to 64800. The
    // inactivity time below has the first limit alone.
    f.Text32->setText(QStringLiteral("70000"));  // overTime
    f.Text3->setText(QStringLiteral("70000"));   // inactivityTime
    // The lower highway figure is raised to the city's, not the other way round, so both end as
    // 600.
    f.Text24->setText(QStringLiteral("60"));     // city threshold above the highway's 50
    f.Text6->setText(QStringLiteral("50"));
    f.Text43->setText(QStringLiteral("120"));
    // Entries are corrected instead of refused: -4 becomes 0 here, and the text abc in Text34
    // becomes 1.
    f.Text5->setText(QStringLiteral("-4"));
    f.Text2->setText(QStringLiteral("0.50"));
    // Reads as a number far beyond the range and ends at the upper limit, 2560 tenths or 256 km/h.
    f.Text29->setText(QStringLiteral("9E99"));
    f.Text34->setText(QStringLiteral("abc"));
    f.Check9->setChecked(true);
    f.Check12->setChecked(false);
    f.Combo2->setCurrentIndex(2);
    f.Command1->click();
    EXPECT_EQ(f.Text32->text(), QStringLiteral("65535"));
    EXPECT_EQ(f.Text6->text(), QStringLiteral("60"));
    EXPECT_EQ(f.Text43->text(), QStringLiteral("90"));
    EXPECT_EQ(f.Text5->text(), QStringLiteral("0"));
    EXPECT_EQ(f.Text34->text(), QStringLiteral("1"));
    EXPECT_EQ(settings.overTime, 64800);  // the store-wide clamp
    EXPECT_EQ(settings.inactivityTime, 65535);
    EXPECT_EQ(settings.cityThreshold, 600);
    EXPECT_EQ(settings.highwayThreshold, 600);
    EXPECT_EQ(settings.headChange, 90);
    EXPECT_EQ(settings.emgDelay, 0);
    // 0.50 km is stored as 500 metres.
    EXPECT_EQ(settings.emgDistance, 500);
    EXPECT_EQ(settings.overSpeed, 2560);
    EXPECT_EQ(settings.cityMinTime, 1);
    EXPECT_TRUE(settings.useOverspeed);
    EXPECT_FALSE(settings.sendInactivity);
    EXPECT_EQ(settings.bufferEvents, 2);
    EXPECT_EQ(ini("REPORTING", "OverTime"), 64800);
    EXPECT_EQ(ini("REPORTING", "HighwayThreshold"), 600);
    EXPECT_EQ(ini("REPORTING", "OverSpeed"), 2560);
    EXPECT_EQ(ini("REPORTING", "BufferEvents"), 2);
    EXPECT_EQ(ini("EMERGENCY", "InactivityTime"), 65535);
    EXPECT_EQ(ini("EMERGENCY", "Distance"), 500);
    EXPECT_EQ(store.GetSettingStr("REPORTING", "UseOverspeed", ""), "True");
    EXPECT_EQ(store.GetSettingStr("EMERGENCY", "SendInactivity", ""), "False");
}

TEST_F(ReportingDialog, CancelStoresNothing) {
    const Settings before = settings;
    Form3& f = open();
    f.Text24->setText(QStringLiteral("90"));
    f.Check1->setChecked(false);
    f.Command2->click();
    EXPECT_FALSE(f.isVisible());
    // The edits lived in the boxes alone, so neither the settings nor the file may show them.
    EXPECT_EQ(settings, before);
    EXPECT_FALSE(iniExists());
    // A new opening shows the stored values again.
    EXPECT_EQ(open().Text24->text(), QStringLiteral("40"));
}

TEST_F(ReportingDialog, ASetPasswordGuardsOkWithThePrompt) {
    // The settings hold a hash of the password, so the test has to make one from the plain text.
    settings.settingsPassword = hashSettingsPassword(QStringLiteral("secret"));
    const Settings before = settings;
    Form3& f = open();
    f.Text32->setText(QStringLiteral("70000"));

    // A wrong entry keeps the prompt open; Cancel then ends the OK: nothing corrected, nothing stored.
    bool invalidShown = false;
    // Captures by reference, which is fine as the click below returns after the prompt has closed.
    whenShown("frmPass", [&](QDialog* d) {
        auto* prompt = static_cast<frmPass*>(d);
        EXPECT_EQ(d->parentWidget(), form.get());
        // Differs from the password by its capital letter alone, so upper and lower case must
        // count.
        prompt->Text1->setText(QStringLiteral("Secret"));
        prompt->Command1->click();
        invalidShown = prompt->Label2->isVisible();
        // Without this the prompt would stay open and the click on OK below would not return.
        prompt->Command2->click();
    });
    f.Command1->click();
    EXPECT_TRUE(invalidShown);
    EXPECT_TRUE(f.isVisible());
    // Still the typed text, not 65535: the password is asked for before any box is corrected.
    EXPECT_EQ(f.Text32->text(), QStringLiteral("70000"));
    EXPECT_EQ(settings, before);
    EXPECT_FALSE(iniExists());

    // The right password: the OK goes on.
    whenShown("frmPass", [](QDialog* d) {
        auto* prompt = static_cast<frmPass*>(d);
        // The second prompt must not show the earlier entry.
        EXPECT_TRUE(prompt->Text1->text().isEmpty());
        prompt->Text1->setText(QStringLiteral("secret"));
        prompt->Command1->click();
    });
    f.Command1->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(settings.overTime, 64800);
    EXPECT_EQ(ini("REPORTING", "OverTime"), 64800);
    // The typed password is written nowhere.
    std::ifstream in(settings.iniFile);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searches the raw text of the file, so the word would be found under any key.
    EXPECT_EQ(file.find("secret"), std::string::npos);
}

TEST_F(ReportingDialog, WaypointListIsSortedByIdWithTheTableIndexAsTag) {
    // Out of order on purpose: sorted as plain text, 10 and 200 would come before 3.
    addWaypoints({10, 3, 7, 200});
    Form3& f = open();
    EXPECT_EQ(f.ListView1->columnCount(), 6);
    // The hidden column holds the ID padded to five digits, such as 00003, which makes a text sort
    // agree with the order of the numbers.
    EXPECT_TRUE(f.ListView1->isColumnHidden(5));
    EXPECT_EQ(f.ListView1->headerItem()->text(3), QStringLiteral("Inner Radius (m)"));
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"3", "7", "10", "200"}));
    QTreeWidgetItem* first = f.ListView1->topLevelItem(0);
    EXPECT_EQ(first->text(1), QStringLiteral("45.50000"));
    EXPECT_EQ(first->text(2), QStringLiteral("-3.00000"));
    EXPECT_EQ(first->text(4), QStringLiteral("400"));
    EXPECT_EQ(first->text(5), QStringLiteral("00003"));
    // Waypoint 3 was added second, so its row carries table index 2 although it is shown first.
    // Edits find their entry through this index and not through the row.
    EXPECT_EQ(first->data(0, Qt::UserRole).toInt(), 2);
    EXPECT_TRUE(selectedId().empty());
}

TEST_F(ReportingDialog, InsertAddsAWaypointAndRewritesTheFile) {
    addWaypoints({3, 10, 7});
    Form3& f = open();
    f.TabStrip1->setCurrentIndex(5);
    whenShown("frmWaypoint", [](QDialog* d) {
        auto* e = static_cast<frmWaypoint*>(d);
        EXPECT_EQ(e->windowTitle(), QStringLiteral("New Waypoint"));
        // The proposed ID is one above the highest in the table, here 10 + 1, though 10 is not the
        // entry added last.
        EXPECT_EQ(e->Text1->text(), QStringLiteral("11"));
        EXPECT_EQ(e->Text4->text(), QStringLiteral("200"));  // the editor's first values
        EXPECT_EQ(e->Text5->text(), QStringLiteral("400"));
        // The editor opens with the ID box focused and its text selected (focus arrives with the window's
        // activation, which a loaded machine may deliver after the first paint).
        EXPECT_TRUE(QTest::qWaitFor([&] { return e->Text1->hasFocus(); }, 5000));
        EXPECT_EQ(e->Text1->selectedText(), QStringLiteral("11"));
        fillEditor(d, "11", "35.714", "-83.5126", "60", "70");
        e->OKButton->click();
    });
    // Returns after the editor has closed, so the results can be checked at once.
    f.Command3->click();
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"3", "7", "10", "11"}));
    EXPECT_EQ(selectedId(), "11");
    WaypointTable file = fileTable();
    ASSERT_EQ(file.count(), 4);
    // The new entry goes to the end of the table, index 4; just the list is sorted.
    EXPECT_EQ(file.wayPoints[4].id, 11);
    EXPECT_DOUBLE_EQ(file.wayPoints[4].latitude, 35.714);
    EXPECT_EQ(file.wayPoints[4].innerRadius, 60);
    // One byte at the start and 28 for each of the four waypoints.
    EXPECT_EQ(std::filesystem::file_size(settings.appFolder + "waypoint.dat"), 1u + 28u * 4u);
}

TEST_F(ReportingDialog, EditorRefusesEachBadEntryWithItsMessageAndStaysOpen) {
    Form3& f = open();
    struct Step {
        const char* typed[5];
        const char* message;
    };
    // In the first five rows one value breaks a rule while the others are good, and the last goes
    // one past 65535. Several lie right at the edge: 32769, 49, 99 under an inner radius of 100.
    static const Step steps[] = {
        {{"32769", "0", "0", "100", "100"}, "ID must be in range 0-32768"},
        {{"5", "95", "0", "100", "100"}, "Latitude must be in range -90 to 90"},
        {{"5", "0", "200", "100", "100"}, "Longitude must be in range -180 to 180"},
        {{"5", "0", "0", "49", "100"}, "Radius must be in range 50-65535"},
        {{"5", "0", "0", "100", "99"}, "Outer radius must be greater than or equal to inner radius"},
        {{"5", "0", "0", "100", "65536"}, "Outer radius must be <= 65535"},
    };
    std::vector<std::string> messages;
    int beepsBefore = static_cast<int>(beeper.beeps.size());
    // Arms the watch for step k. Its action arms the one for step k + 1, so all the steps run
    // inside the single click on Command3 below, in one editor that stays open.
    std::function<void(std::size_t)> next = [&](std::size_t k) {
        whenShown("frmWaypoint", [&, k](QDialog* d) {
            auto* e = static_cast<frmWaypoint*>(d);
            // After the last refusal the editor gets values right on the limits, -90, 180 and
            // 65535 twice, which have to be accepted; this also ends the chain.
            if (k == std::size(steps)) {
                fillEditor(d, "5", "-90", "180", "65535", "65535");
                e->OKButton->click();
                return;
            }
            const Step& s = steps[k];
            fillEditor(d, s.typed[0], s.typed[1], s.typed[2], s.typed[3], s.typed[4]);
            // Armed before the click on OK, because that click waits for the message to be closed.
            whenShown("frmInfo", [&](QDialog* info) {
                messages.push_back(labelOf(info).toStdString());
                static_cast<frmInfo*>(info)->Command1->click();
            });
            e->OKButton->click();  // returns once the message is closed
            EXPECT_TRUE(e->isVisible());
            // Placed after the message has gone, so the new watch finds the editor on top again.
            next(k + 1);
        });
    };
    next(0);
    // Blocks through all six refusals and the final accepted entry.
    f.Command3->click();
    std::vector<std::string> expected;
    for (const Step& s : steps)
        expected.push_back(s.message);
    EXPECT_EQ(messages, expected);
    // One beep for each refusal and none for the accepted entry.
    EXPECT_EQ(static_cast<int>(beeper.beeps.size()) - beepsBefore, static_cast<int>(std::size(steps)));
    ASSERT_EQ(waypoints.count(), 1);
    EXPECT_EQ(waypoints.wayPoints[1].id, 5);
    EXPECT_EQ(waypoints.wayPoints[1].outerRadius, 65535);
}

TEST_F(ReportingDialog, AnIdInUseIsRefusedAndTheEditorReopens) {
    addWaypoints({3, 10});
    Form3& f = open();
    select("3");
    std::string message;
    whenShown("frmWaypoint", [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit Waypoint"));
        fillEditor(d, "10", "1", "2", "300", "300");  // the ID of the other waypoint
        whenShown("frmInfo", [&](QDialog* info) {
            message = labelOf(info).toStdString();
            // Armed while the message is still on top, so it cannot fire until the message has
            // been closed and an editor is topmost.
            whenShown("frmWaypoint", [](QDialog* again) {
                // The typed values are back, not those of waypoint 3, so the user can correct the
                // ID without typing the rest again.
                EXPECT_EQ(static_cast<frmWaypoint*>(again)->Text1->text(), QStringLiteral("10"));
                EXPECT_EQ(static_cast<frmWaypoint*>(again)->Text4->text(), QStringLiteral("300"));
                static_cast<frmWaypoint*>(again)->CancelButton->click();
            });
            static_cast<frmInfo*>(info)->Command1->click();
        });
        static_cast<frmWaypoint*>(d)->OKButton->click();
    });
    QTest::keyClick(f.ListView1, Qt::Key_Return);
    EXPECT_EQ(message, "Waypoint ID already in use");
    // Both entries keep the radius given by addWaypoints, so the refused 300 reached neither.
    EXPECT_EQ(waypoints.wayPoints[2].innerRadius, 200);  // waypoint 10 untouched
    EXPECT_EQ(waypoints.wayPoints[1].innerRadius, 200);
    // addWaypoints writes no file, so one found here would come from the refused edit.
    EXPECT_FALSE(std::filesystem::exists(settings.appFolder + "waypoint.dat"));
}

TEST_F(ReportingDialog, EditingByDoubleClickUpdatesInPlaceAndSelectsTheRow) {
    addWaypoints({3, 10, 7});
    Form3& f = open();
    // The waypoint tab has to be in front before the row's position is asked for, as the mouse
    // events below are aimed at it.
    f.TabStrip1->setCurrentIndex(5);
    QTreeWidgetItem* row = f.ListView1->findItems(QStringLiteral("10"), Qt::MatchExactly, 0).front();
    const QPoint at = f.ListView1->visualItemRect(row).center();
    // The row's rectangle is in viewport coordinates, so the events go to the viewport and not to
    // the tree itself.
    QWidget* viewport = f.ListView1->viewport();

    // A right-button double-click, and one on empty space, open nothing.
    EXPECT_EQ(modalsOpenedBy([&] {
                  QTest::mouseClick(viewport, Qt::RightButton, {}, at);
                  QTest::mouseDClick(viewport, Qt::RightButton, {}, at);
                  // Two pixels above the lower edge, below the last of the three rows.
                  const QPoint empty(at.x(), viewport->height() - 2);
                  QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
                  QTest::mouseDClick(viewport, Qt::LeftButton, {}, empty);
              }),
              0);

    whenShown("frmWaypoint", [](QDialog* d) {
        auto* e = static_cast<frmWaypoint*>(d);
        EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit Waypoint"));
        EXPECT_EQ(e->Text1->text(), QStringLiteral("10"));
        EXPECT_EQ(e->Text2->text(), QStringLiteral("45.50000"));
        fillEditor(d, "10", "1", "2", "75", "80");
        e->OKButton->click();
    });
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    EXPECT_EQ(waypoints.count(), 3);
    // Still index 2: the entry was changed in place, not deleted and added again.
    EXPECT_EQ(waypoints.wayPoints[2].innerRadius, 75);
    EXPECT_EQ(selectedId(), "10");
    EXPECT_EQ(fileTable().wayPoints[2].outerRadius, 80);
}

TEST_F(ReportingDialog, DeleteAsksAndDeletesWithTheKeyAndTheButton) {
    addWaypoints({3, 10, 7});
    Form3& f = open();
    f.TabStrip1->setCurrentIndex(5);
    f.ListView1->setFocus();
    // Nothing selected: Delete and Enter do nothing.
    EXPECT_EQ(modalsOpenedBy([&] {
                  QTest::keyClick(f.ListView1, Qt::Key_Delete);
                  QTest::keyClick(f.ListView1, Qt::Key_Return);
              }),
              0);
    EXPECT_EQ(waypoints.count(), 3);

    select("10");
    std::string question;
    whenShown("frmYesNo", [&](QDialog* d) {
        question = labelOf(d).toStdString();
        // No is the default button, so a hasty Enter does not delete anything.
        EXPECT_TRUE(static_cast<frmYesNo*>(d)->Command2->isDefault());  // No
        static_cast<frmYesNo*>(d)->Command2->click();
    });
    QTest::keyClick(f.ListView1, Qt::Key_Delete);
    EXPECT_EQ(question, "Delete waypoint 10?");
    EXPECT_EQ(waypoints.count(), 3);
    // Answering No must not even rewrite the file.
    EXPECT_FALSE(std::filesystem::exists(settings.appFolder + "waypoint.dat"));

    whenShown("frmYesNo", [](QDialog* d) { static_cast<frmYesNo*>(d)->Command1->click(); });
    f.Command4->click();
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"3", "7"}));
    // Waypoint 7 was at index 3 and is now at 2, so an index remembered from before the deletion
    // would miss it.
    EXPECT_EQ(waypoints.wayPoints[2].id, 7);  // the last entry moved into the freed place
    EXPECT_EQ(selectedId(), "7");
    EXPECT_EQ(fileTable().count(), 2);
}

TEST_F(ReportingDialog, InsertKeyWorksWithoutASelectionAndTheTableHoldsAtMost200) {
    Form3& f = open();
    f.TabStrip1->setCurrentIndex(5);
    f.ListView1->setFocus();
    bool opened = false;
    whenShown("frmWaypoint", [&](QDialog* d) {
        // The checks in this action run just when the editor appears; the flag makes the test fail
        // if it does not.
        opened = true;
        // With an empty table the proposed ID is 0.
        EXPECT_EQ(static_cast<frmWaypoint*>(d)->Text1->text(), QStringLiteral("0"));
        d->close();  // the close box: nothing stored
    });
    QTest::keyClick(f.ListView1, Qt::Key_Insert);
    EXPECT_TRUE(opened);
    EXPECT_EQ(waypoints.count(), 0);

    // Fills the table directly to its limit with the IDs 0 to 199, behind the open dialog's back.
    for (int id = 0; id < 200; ++id)
        waypoints.addWaypoint(id);
    std::string message;
    // At the limit the message comes in place of the editor, and the table must stay at 200.
    whenShown("frmInfo", [&](QDialog* d) {
        message = labelOf(d).toStdString();
        static_cast<frmInfo*>(d)->Command1->click();
    });
    f.Command3->click();
    EXPECT_EQ(message, "Maximum number of waypoints is 200");
    EXPECT_EQ(waypoints.count(), 200);
}

TEST_F(ReportingDialog, WaypointChangesStayWhenTheDialogIsCancelled) {
    Form3& f = open();
    whenShown("frmWaypoint", [](QDialog* d) {
        fillEditor(d, "4", "1", "1", "100", "100");
        static_cast<frmWaypoint*>(d)->OKButton->click();
    });
    f.Command3->click();
    // Cancels the dialog itself. The waypoint was saved when its editor closed, so it is not among
    // the things that Cancel drops.
    f.Command2->click();
    EXPECT_EQ(waypoints.count(), 1);
    EXPECT_EQ(fileTable().count(), 1);
}

// A server waypoint message goes through the real link and the application's waypoint adapter, which
// refreshes the open dialog's list and keeps its selection.
TEST_F(ReportingDialog, AServerWaypointMessageRefreshesTheOpenList) {
    FakeClock clock;
    FixedZone zone{TimeZoneRecord{}};
    TimeHelpers time{clock, zone, log};
    FixedRandom random{0.5};
    RecordingSenders senders{settings};
    RecordingWindow window;
    RecordingPositioning positioning;
    RecordingAlerts alerts;
    WaypointsLinkAdapter file(waypoints, settings, log);
    // Leads from the adapter to the open dialog: after a server change the list is shown again
    // with the given selection.
    file.showWayPointsHook = [this](std::int32_t selected) { services.showWayPoints(selected); };
    Link link(settings, time, random, log, waypoints, senders, window, positioning);
    // The link is built with the senders, and the senders need the link in turn, so they are
    // joined once both exist.
    senders.attach(link);
    link.connectServerMessages(store, file, alerts);
    link.initLinks();
    link.sendStart();

    // Waypoint 7 at 45.5, -3.0 with radii 200 and 400, as the server sends it.
    const Bytes waypoint7 = {6,    0x07, 0x00, 0xF8, 0xAC, 0x14, 0x00, 0x10,
                             0x02, 0x1B, 0x00, 0xC8, 0x00, 0x90, 0x01};
    DispatchResult r;
    link.dispatchMessage(waypoint7, false, r);  // no dialog loaded: only the file
    EXPECT_EQ(fileTable().count(), 1);

    // Added in memory alone. It reaches the file with the next server message, which writes the
    // whole table, hence the three entries found below.
    addWaypoints({3});
    Form3& f = open();
    select("3");
    Bytes waypoint2 = waypoint7;
    // Turns the message into one for waypoint 2, a new ID that sorts before the selected row.
    waypoint2[1] = 2;
    link.dispatchMessage(waypoint2, false, r);
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"2", "3", "7"}));
    // The selected waypoint has moved from the first row to the second, so the selection must
    // follow the ID and not the row.
    EXPECT_EQ(selectedId(), "3");
    EXPECT_EQ(fileTable().count(), 3);

    // From here on f refers to a destroyed dialog and must not be used.
    form.reset();  // unloaded: later messages refresh nothing
    Bytes deleted = waypoint2;
    // With its last three bytes zero the message removes waypoint 2, and the count goes from three
    // to two.
    deleted[12] = deleted[13] = deleted[14] = 0;
    link.dispatchMessage(deleted, false, r);
    EXPECT_EQ(waypoints.count(), 2);
    (void)f;
}

// "&Configure..." opens the dialog modally over the main window, afresh each time.
struct ConfigureMenu : Form1Fixture {};

TEST_F(ConfigureMenu, OpensTheReportingDialogOverTheMainWindow) {
    // Miles, so the city threshold shows as 25 below and proves that the dialog reads these
    // settings.
    Settings s = defaultReportingSettings(false);
    QTemporaryDir folder;
    s.appFolder = folder.path().toStdString() + "/";
    s.iniFile = s.appFolder + "Tarvik.ini";
    SettingsStore store{s, log};
    WaypointTable table;
    ReportingServices services{s, store, table, log, beeper};
    Form1& window = load();
    window.reporting = &services;
    // The main window off the screen's centre: the dialog is centred on the screen, not on the window.
    window.setGeometry(10, 40, 500, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Set by the action, so that a menu entry that opens nothing fails the test instead of
    // skipping its checks.
    bool shown = false;
    whenShown("Form3", [&](QDialog* d) {
        shown = true;
        const QPoint centre = window.screen()->availableGeometry().center();
        EXPECT_LE((d->frameGeometry().center() - centre).manhattanLength(), 8)  // within the frame's width
            << d->frameGeometry().center().x() << "," << d->frameGeometry().center().y();
        EXPECT_EQ(d->parentWidget(), &window);
        // services.loaded points to the dialog while it is open, which is how other code can tell
        // that there is a list to refresh.
        EXPECT_EQ(services.loaded.data(), d);
        EXPECT_EQ(static_cast<Form3*>(d)->Text24->text(), QStringLiteral("25"));
        static_cast<Form3*>(d)->Command2->click();
    });
    // Returns once the action above has cancelled the dialog.
    window.reportChoice->trigger();
    EXPECT_TRUE(shown);
    // The dialog is gone after closing, not merely hidden, so the next opening starts from the
    // stored settings.
    EXPECT_TRUE(services.loaded.isNull());
}

}  // namespace
}  // namespace tarvik::test
