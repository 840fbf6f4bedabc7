/*
 * Shows the reporting settings on six tabs, takes the user's entries back on OK, and lists the
 * waypoints for editing. Settings travel as a ReportingEntries: frmConf_Update turns them into
 * texts for setEntries, and frmConf_OK collects the controls with entries(), corrects them, stores
 * them and has the settings written. Waypoints take a separate path, acting directly on the shared
 * table in the services through an EditingView, so OK and Cancel play no part in them. The
 * controls must exist before anything loads them, hence buildForm, then frmConf_load in the
 * constructor.
 */
#include "ui/reporting/form3.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTreeWidget>

#include "core/guard.h"
#include "platform/twips.h"
#include "ui/dialogs/frminfo.h"
#include "ui/dialogs/frmpass.h"
#include "ui/dialogs/frmyesno.h"
#include "ui/reporting/frmwaypoint.h"

namespace tarvik {

namespace {

constexpr int kWidth = 7215, kHeight = 4095;  // twips, as designed
// The six tab frames share this rectangle, so changing tabs only swaps which one is visible. Its
// right edge is 240 + 6735 = 6975 of the form's 7215 twips, and its bottom 480 + 2895 = 3375 lies
// above the OK and Cancel buttons at 3600.
constexpr int kFrameLeft = 240, kFrameTop = 480, kFrameWidth = 6735, kFrameHeight = 2895;
constexpr int kRow = 390;  // twips from one row to the next
constexpr int kBoxWidth = 855, kBoxHeight = 285;

// The last two arguments are a size, not the right and bottom edges. Each figure is converted by
// itself, so the layout code can stay in twips throughout.
QRect twips(int left, int top, int width, int height) {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

// The frame starts hidden and stays so until frmConf_tabClick shows it. The parent owns it, as it
// does the controls made by the helpers below.
QGroupBox* frame(QWidget* parent, const char* name, const char* title) {
    auto* f = new QGroupBox(QString::fromLatin1(title), parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setGeometry(twips(kFrameLeft, kFrameTop, kFrameWidth, kFrameHeight));
    f->hide();
    return f;
}

// A null name marks a caption whose text is fixed here. The named labels are created empty,
// because their wording depends on the unit of length and is filled in by frmConf_Update. The
// offset of 30 with a height of 255 ends the label at top + 285, level with the bottom of a text
// box placed at the same top.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width = 2040) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    // Without this QLabel guesses the format and could take a text that looks like markup for rich
    // text.
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(twips(left, top + 30, width, 255));
    return l;
}

// The length limit also applies to texts set by the program: with the default of 5,
// setText("123456") leaves "12345". A figure that setEntries puts here must therefore fit its box.
SelectAllBox* textBox(QWidget* parent, const char* name, int left, int top, int maxLength = 5) {
    auto* t = new SelectAllBox(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setMaxLength(maxLength);
    t->setGeometry(twips(left, top, kBoxWidth, kBoxHeight));
    return t;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* text, int left, int top,
                    int width = 2400) {
    auto* c = new QCheckBox(QString::fromLatin1(text), parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(twips(left, top, width, kBoxHeight));
    return c;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Hands over the text exactly as typed; blanks and non-numeric input are left for correctEntries
// to deal with.
std::string s(const QLineEdit* t) {
    return t->text().toStdString();
}

}  // namespace

// Lets code outside the dialog refresh the waypoint list. With no dialog registered in loaded
// there is no list to refresh, and the call does nothing.
void ReportingServices::showWayPoints(std::int32_t selected) {
    if (loaded) loaded->showWayPoints(selected);
}

// Waypoint editing's window: the editor, the boxes and the list of this dialog, and the waypoint file.
class Form3::EditingView : public WaypointEditingView {
public:
    explicit EditingView(Form3& form) : f_(form) {}

    // The editor window is created at the first use and kept for later ones, so its caption and
    // contents are set again before each showing. The values argument is not read here: the window
    // was given s_.editor when it was made, and Form3::editWaypoint passes that same object along.
    // The result is true only for an entry the editor marked as valid.
    bool runEditor(const std::string& caption, WaypointEditorValues&) override {
        if (!f_.editor_) f_.editor_ = new frmWaypoint(f_.s_.editor, f_.s_.beeper, &f_);
        QPointer<frmWaypoint> editor = f_.editor_;
        editor->setWindowTitle(q(caption));
        editor->update();
        // Must be cleared before each showing, since the window is reused: a true left from the
        // previous edit would make a cancelled one count as accepted.
        editor->valid = false;
        editor->exec();
        // exec() runs an event loop in which the window can be destroyed, for instance together
        // with its parent. The QPointer is then null and the edit counts as cancelled.
        return editor && editor->valid;
    }
    // The box is a child of the dialog, so it could be destroyed with it while exec() runs. The
    // QPointer becomes null in that case, and deleting null does nothing, which rules out a double
    // delete.
    void showInfo(const std::string& message) override {
        QPointer<frmInfo> box = new frmInfo(f_.s_.beeper, &f_);
        box->Label1->setText(q(message));
        box->update(true);
        box->exec();
        delete box.data();
    }
    bool askYesNo(const std::string& question, bool defaultYes, bool cancelYes) override {
        QPointer<frmYesNo> box = new frmYesNo(f_.s_.log, &f_);
        box->Label1->setText(q(question));
        box->defaultYes = defaultYes;
        box->cancelYes = cancelYes;
        box->update();
        box->exec();
        // A box that vanished during exec() gave no answer, so the caller gets the one it chose
        // for a cancel. Otherwise the answer has to be read before the box is deleted.
        if (!box) return cancelYes;
        bool yes = box->responseYes;
        delete box.data();
        return yes;
    }
    void showWayPoints(std::int32_t selected) override { f_.showWayPoints(selected); }
    void saveWaypoints() override {
        // The namespace is needed: inside this class the plain name finds the member function,
        // which takes no arguments and hides the free one.
        tarvik::saveWaypoints(f_.s_.waypoints, f_.s_.settings.appFolder, f_.s_.log);
    }

private:
    // A plain reference, so a view must not outlive its form. The dialog makes one on the stack
    // for each edit or deletion.
    Form3& f_;
};

Form3::Form3(ReportingServices& services, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      s_(services) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Reporting"));
    setFont(formFont());
    setModal(true);
    buildForm();
    // Registered only after buildForm, because a refresh through the services goes straight to
    // ListView1, which must exist by then.
    s_.loaded = this;
    frmConf_load();
}

// Creates the controls and their connections but fills in no settings; that is left to
// frmConf_load. Rows within a frame lie at 300 + n * kRow, so the fifth one (n = 4) starts at 300
// + 4 * 390 = 1860 twips.
void Form3::buildForm() {
    TabStrip1 = new QTabBar(this);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    for (const char* tab : {"Emergency", "City", "Highway", "Advanced", "Events", "Waypoints"})
        TabStrip1->addTab(QString::fromLatin1(tab));
    TabStrip1->setExpanding(false);
    TabStrip1->setGeometry(twips(120, 120, 6975, 360));
    auto* tabPage = new QFrame(this);  // the tab strip's client area, under the frames
    tabPage->setFrameShape(QFrame::StyledPanel);
    tabPage->setGeometry(twips(120, 420, 6975, 3075));
    tabPage->lower();

    // Left edges of the three columns: captions, boxes and the check boxes beside them. A caption
    // ends at 240 + 2040 = 2280, before the box at 2520, and a box ends at 2520 + 855 = 3375,
    // before the check box at 3600.
    const int l = 240, box = 2520, check = 3600;
    // Emergency
    Frame7 = frame(this, "Frame7", "Emergency Reporting");
    Check13 = checkBox(Frame7, "Check13", "Report while emergency button pressed", l, 300, 4800);
    label(Frame7, nullptr, QStringLiteral("Trigger Delay (sec):"), l, 300 + kRow);
    // Three characters at most, so plain digits end at 999, the same upper limit the Options
    // dialog applies to its trigger delay.
    Text5 = textBox(Frame7, "Text5", box, 300 + kRow, 3);
    label(Frame7, nullptr, QStringLiteral("Report Time (sec):"), l, 300 + 2 * kRow);
    Text1 = textBox(Frame7, "Text1", box, 300 + 2 * kRow);
    Check1 = checkBox(Frame7, "Check1", "Use Time", check, 300 + 2 * kRow);
    Label1 = label(Frame7, "Label1", QString(), l, 300 + 3 * kRow);
    Text2 = textBox(Frame7, "Text2", box, 300 + 3 * kRow);
    Check2 = checkBox(Frame7, "Check2", "Use Distance", check, 300 + 3 * kRow);
    label(Frame7, nullptr, QStringLiteral("Min Report (sec):"), l, 300 + 4 * kRow);
    Text4 = textBox(Frame7, "Text4", box, 300 + 4 * kRow);

    // City
    Frame8 = frame(this, "Frame8", "City");
    Label26 = label(Frame8, "Label26", QString(), l, 300);
    Text24 = textBox(Frame8, "Text24", box, 300);
    label(Frame8, nullptr, QStringLiteral("Report Time (sec):"), l, 300 + kRow);
    Text31 = textBox(Frame8, "Text31", box, 300 + kRow);
    Check3 = checkBox(Frame8, "Check3", "Use Time", check, 300 + kRow);
    Label31 = label(Frame8, "Label31", QString(), l, 300 + 2 * kRow);
    Text30 = textBox(Frame8, "Text30", box, 300 + 2 * kRow);
    Check4 = checkBox(Frame8, "Check4", "Use Distance", check, 300 + 2 * kRow);
    label(Frame8, nullptr, QStringLiteral("Min Report (sec):"), l, 300 + 3 * kRow);
    Text34 = textBox(Frame8, "Text34", box, 300 + 3 * kRow);

    // Highway
    Frame9 = frame(this, "Frame9", "Highway");
    Label10 = label(Frame9, "Label10", QString(), l, 300);
    Text6 = textBox(Frame9, "Text6", box, 300);
    label(Frame9, nullptr, QStringLiteral("Report Time (sec):"), l, 300 + kRow);
    Text26 = textBox(Frame9, "Text26", box, 300 + kRow);
    Check5 = checkBox(Frame9, "Check5", "Use Time", check, 300 + kRow);
    Label37 = label(Frame9, "Label37", QString(), l, 300 + 2 * kRow);
    Text25 = textBox(Frame9, "Text25", box, 300 + 2 * kRow);
    Check6 = checkBox(Frame9, "Check6", "Use Distance", check, 300 + 2 * kRow);
    label(Frame9, nullptr, QStringLiteral("Min Report (sec):"), l, 300 + 3 * kRow);
    Text27 = textBox(Frame9, "Text27", box, 300 + 3 * kRow);

    // Advanced
    Frame14 = frame(this, "Frame14", "Advanced");
    label(Frame14, nullptr, QStringLiteral("Heading Change (deg):"), l, 300);
    Text43 = textBox(Frame14, "Text43", box, 300);
    label(Frame14, nullptr, QStringLiteral("(Set to zero to disable)"), check, 300, 2400);
    label(Frame14, nullptr, QStringLiteral("Change Duration (sec):"), l, 300 + kRow);
    Text44 = textBox(Frame14, "Text44", box, 300 + kRow);
    label(Frame14, nullptr, QStringLiteral("Buffer Time (sec):"), l, 300 + 2 * kRow);
    Text53 = textBox(Frame14, "Text53", box, 300 + 2 * kRow);
    label(Frame14, nullptr, QStringLiteral("GS Buffer Type"), l, 300 + 3 * kRow);
    Combo2 = new QComboBox(Frame14);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Combo2->setEditable(false);
    Combo2->setGeometry(twips(l, 300 + 4 * kRow, 2400, 315));

    // Events: the event switches on the left, the figures on the right
    Frame10 = frame(this, "Frame10", "Events");
    // A second pair of columns to the right of the switches, which end at 240 + 2400 = 2640. The
    // boxes end at 5520 + 855 = 6375, inside the frame's width of 6735.
    const int r = 3240, rbox = 5520;
    Check9 = checkBox(Frame10, "Check9", "Overspeed Reports", l, 300);
    Check10 = checkBox(Frame10, "Check10", "Report Stops", l, 300 + kRow);
    Check11 = checkBox(Frame10, "Check11", "Report Starts", l, 300 + 2 * kRow);
    Check7 = checkBox(Frame10, "Check7", "Send Panic Button Alert", l, 300 + 3 * kRow);
    Check12 = checkBox(Frame10, "Check12", "Send Inactivity Alert", l, 300 + 4 * kRow);
    label(Frame10, nullptr, QStringLiteral("Inactivity Timeout (min)"), l, 300 + 5 * kRow);
    // Raised by 60 to stay inside the frame: the box runs from 2580 to 2865 of 2895 twips. On the
    // regular row it would start at 2640 and end at 2925, past the lower edge.
    Text3 = textBox(Frame10, "Text3", l, 300 + 6 * kRow - 60);
    Label30 = label(Frame10, "Label30", QString(), r, 300);
    Text29 = textBox(Frame10, "Text29", rbox, 300);
    label(Frame10, nullptr, QStringLiteral("Allowed Time (sec):"), r, 300 + kRow);
    Text32 = textBox(Frame10, "Text32", rbox, 300 + kRow);
    label(Frame10, nullptr, QStringLiteral("Stop Time (sec):"), r, 300 + 2 * kRow);
    Text33 = textBox(Frame10, "Text33", rbox, 300 + 2 * kRow);
    Label35 = label(Frame10, "Label35", QString(), r, 300 + 3 * kRow);
    Text35 = textBox(Frame10, "Text35", rbox, 300 + 3 * kRow);
    Label38 = label(Frame10, "Label38", QString(), r, 300 + 4 * kRow);
    Text36 = textBox(Frame10, "Text36", rbox, 300 + 4 * kRow);
    label(Frame10, nullptr, QStringLiteral("Start Time (sec):"), r, 300 + 5 * kRow);
    Text7 = textBox(Frame10, "Text7", rbox, 300 + 5 * kRow);

    // Waypoints
    Frame1 = frame(this, "Frame1", "Waypoints");
    Check8 = checkBox(Frame1, "Check8", "Enable Waypoints", l, 300);
    Command3 = new QPushButton(QStringLiteral("&Insert"), Frame1);
    Command3->setObjectName(QStringLiteral("Command3"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text box
    // would then press one of them. The other buttons of this dialog are set the same way.
    Command3->setAutoDefault(false);
    Command3->setGeometry(twips(4080, 240, 1095, 345));
    Command4 = new QPushButton(QStringLiteral("&Delete"), Frame1);
    Command4->setObjectName(QStringLiteral("Command4"));
    Command4->setAutoDefault(false);
    Command4->setGeometry(twips(5280, 240, 1095, 345));
    ListView1 = new QTreeWidget(Frame1);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(twips(l, 660, kFrameWidth - 2 * l, kFrameHeight - 780));
    // Two filters are needed because a tree widget receives its key presses itself, while mouse
    // events go to its viewport. eventFilter tells them apart by the watched object.
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);
    // Index 0 stands for a new waypoint; existing ones count from 1.
    connect(Command3, &QPushButton::clicked, this, [this] { editWaypoint(0); });
    connect(Command4, &QPushButton::clicked, this, [this] {
        // The list yields an index but deletion goes by waypoint id, so the id is looked up first.
        // An index of 0 means nothing usable is selected, and the button then does nothing.
        std::int32_t i = selectedIndex();
        if (i != 0) deleteWaypoint(s_.waypoints.wayPoints[static_cast<std::size_t>(i)].id);
    });

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAutoDefault(false);
    Command1->setGeometry(twips(4800, 3600, 1095, 345));
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAutoDefault(false);
    Command2->setGeometry(twips(6000, 3600, 1095, 345));
    connect(Command1, &QPushButton::clicked, this, [this] { frmConf_OK(); });
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);  // also Esc and the close box
    // Connected after the tabs and frames exist: adding the first tab already changes the current
    // index, and frmConf_tabClick would otherwise run with frame pointers not yet set.
    connect(TabStrip1, &QTabBar::currentChanged, this, [this] { frmConf_tabClick(); });

    // The size has to be fixed before the centring below, which uses the dialog's own rectangle to
    // find its middle.
    setFixedSize(twipsToPixels(kWidth), twipsToPixels(kHeight));
    // Centred on the screen (the main window's), not over the main window as a dialog is by default.
    if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Fills the dialog once, after buildForm. The list needs its columns before showWayPoints adds
// rows, and the tab is chosen last.
void Form3::frmConf_load() {
    guarded(s_.log, "frmConf_load", [&] { frmConf_Update(); });
    guarded(s_.log, "frmConf_load", [&] {
        ListView1->setRootIsDecorated(false);
        ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
        ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ListView1->setColumnCount(6);
        ListView1->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Latitude"),
                                    QStringLiteral("Longitude"), QStringLiteral("Inner Radius (m)"),
                                    QStringLiteral("Outer Radius (m)"), QStringLiteral("Sort ID")});
        ListView1->header()->setStretchLastSection(false);
        // Allows the width of 0 given to the last column; the header's usual minimum would widen
        // it.
        ListView1->header()->setMinimumSectionSize(0);
        ListView1->header()->setSectionsClickable(false);
        // The visible columns add up to 5900 twips, within the list's width of 6735 - 480 = 6255,
        // which leaves 355 for its border and a scroll bar.
        const int widths[6] = {700, 1100, 1100, 1500, 1500, 0};
        for (int c = 0; c < 6; ++c)
            ListView1->setColumnWidth(c, twipsToPixels(widths[c]));
        // Hidden but still in use: showWayPoints sorts the rows by this column.
        ListView1->setColumnHidden(5, true);
        ListView1->setUniformRowHeights(true);  // as the main window's status list
    });
    guarded(s_.log, "frmConf_load", [&] { showWayPoints(0); });
    guarded(s_.log, "frmConf_load", [&] {
        TabStrip1->setCurrentIndex(0);
        // Called directly because the first tab is normally current already; setCurrentIndex(0)
        // then emits no signal, and no frame would appear.
        frmConf_tabClick();
    });
}

// Brings the settings into the controls, with the captions worded for kilometres or miles
// according to unitsKM.
void Form3::frmConf_Update() {
    const ReportingLabels labels = reportingLabels(s_.settings.unitsKM);
    ReportingEntries e;
    guarded(s_.log, "frmConf_Update", [&] {
        e = reportingEntries(s_.settings);
        // Taken in the same step as the texts, so shown_ holds the settings they were made from.
        // frmConf_OK hands it to storeEntries next to the entries and the settings in force.
        shown_ = s_.settings;
    });
    guarded(s_.log, "frmConf_Update", [&] {
        Label1->setText(q(labels.emgDistance));
        Label26->setText(q(labels.cityThreshold));
        Label31->setText(q(labels.cityDist));
        Label10->setText(q(labels.highwayThreshold));
        Label37->setText(q(labels.highwayDist));
        Label30->setText(q(labels.overSpeed));
        Label35->setText(q(labels.stopSpeed));
        Label38->setText(q(labels.goSpeed));
    });
    guarded(s_.log, "frmConf_Update", [&] {
        // Emptied first so that a repeated call does not double the items. The list must be filled
        // before setEntries below, as choosing an index in an empty combo box selects nothing.
        Combo2->clear();
        Combo2->setEnabled(true);
        for (const char* item : kBufferEventItems)
            Combo2->addItem(QString::fromLatin1(item));
    });
    guarded(s_.log, "frmConf_Update", [&] { setEntries(e); });
}

// Collects the controls as they stand, without any checking. Together with setEntries it forms a
// pair: a new field has to be added to both with the same control, or it will be lost or land in
// the wrong box.
ReportingEntries Form3::entries() const {
    ReportingEntries e;
    e.emgDelay = s(Text5);
    e.emgMaxTime = s(Text1);
    e.emgDistance = s(Text2);
    e.emgMinTime = s(Text4);
    e.cityThreshold = s(Text24);
    e.cityMaxTime = s(Text31);
    e.cityDist = s(Text30);
    e.cityMinTime = s(Text34);
    e.highwayThreshold = s(Text6);
    e.highwayMaxTime = s(Text26);
    e.highwayDist = s(Text25);
    e.highwayMinTime = s(Text27);
    e.headChange = s(Text43);
    e.headTime = s(Text44);
    e.bufferTime = s(Text53);
    // The position in the list is itself the value, so the order of kBufferEventItems matters. It
    // is -1 when nothing is selected.
    e.bufferEvents = Combo2->currentIndex();
    e.overSpeed = s(Text29);
    e.overTime = s(Text32);
    e.stopTime = s(Text33);
    e.stopSpeed = s(Text35);
    e.goSpeed = s(Text36);
    e.startTime = s(Text7);
    e.inactivityTime = s(Text3);
    // Easily confused with sendPanic below: this one is the reporting while the emergency button
    // is pressed (Emergency tab), the other the panic button alert (Events tab).
    e.usePanic = Check13->isChecked();
    e.useTimeEmg = Check1->isChecked();
    e.useDistEmg = Check2->isChecked();
    e.useCityTime = Check3->isChecked();
    e.useCityDistance = Check4->isChecked();
    e.useHighwayTime = Check5->isChecked();
    e.useHighwayDistance = Check6->isChecked();
    e.sendPanic = Check7->isChecked();
    e.useWaypoints = Check8->isChecked();
    e.useOverspeed = Check9->isChecked();
    e.useStops = Check10->isChecked();
    e.useStarts = Check11->isChecked();
    e.sendInactivity = Check12->isChecked();
    return e;
}

// Serves both the first filling and the OK, where it puts the corrected texts back into the boxes.
void Form3::setEntries(const ReportingEntries& e) {
    Text5->setText(q(e.emgDelay));
    Text1->setText(q(e.emgMaxTime));
    Text2->setText(q(e.emgDistance));
    Text4->setText(q(e.emgMinTime));
    Text24->setText(q(e.cityThreshold));
    Text31->setText(q(e.cityMaxTime));
    Text30->setText(q(e.cityDist));
    Text34->setText(q(e.cityMinTime));
    Text6->setText(q(e.highwayThreshold));
    Text26->setText(q(e.highwayMaxTime));
    Text25->setText(q(e.highwayDist));
    Text27->setText(q(e.highwayMinTime));
    Text43->setText(q(e.headChange));
    Text44->setText(q(e.headTime));
    Text53->setText(q(e.bufferTime));
    Combo2->setCurrentIndex(e.bufferEvents);
    Text29->setText(q(e.overSpeed));
    Text32->setText(q(e.overTime));
    Text33->setText(q(e.stopTime));
    Text35->setText(q(e.stopSpeed));
    Text36->setText(q(e.goSpeed));
    Text7->setText(q(e.startTime));
    Text3->setText(q(e.inactivityTime));
    Check13->setChecked(e.usePanic);
    Check1->setChecked(e.useTimeEmg);
    Check2->setChecked(e.useDistEmg);
    Check3->setChecked(e.useCityTime);
    Check4->setChecked(e.useCityDistance);
    Check5->setChecked(e.useHighwayTime);
    Check6->setChecked(e.useHighwayDistance);
    Check7->setChecked(e.sendPanic);
    Check8->setChecked(e.useWaypoints);
    Check9->setChecked(e.useOverspeed);
    Check10->setChecked(e.useStops);
    Check11->setChecked(e.useStarts);
    Check12->setChecked(e.sendInactivity);
}

void Form3::frmConf_tabClick() {
    guarded(s_.log, "frmConf_tabClick", [&] {
        for (QGroupBox* f : {Frame7, Frame8, Frame9, Frame10, Frame14, Frame1})
            f->hide();
        // Counted from 1, with the frames in the order of the tabs rather than of their names: tab
        // 4, Advanced, is Frame14 and tab 5, Events, is Frame10. Tab 6, Waypoints, is reached
        // through the default.
        switch (TabStrip1->currentIndex() + 1) {
            case 1:
                Frame7->show();
                break;
            case 2:
                Frame8->show();
                break;
            case 3:
                Frame9->show();
                break;
            case 4:
                Frame14->show();
                break;
            case 5:
                Frame10->show();
                break;
            default:
                Frame1->show();
                break;
        }
    });
}

// Runs from the entries to the settings file in a fixed order: password, correction, storing,
// clamping, saving. A new step that changes a setting belongs before the clamp.
void Form3::frmConf_OK() {
    // With a settings password set, the prompt first (it repaints this dialog when it closes); a wrong or
    // cancelled entry ends the OK: nothing corrected, nothing stored, the dialog stays open.
    bool accepted = false;
    guarded(s_.log, "frmConf_OK",
            [&] { accepted = askSettingsPassword(this, s_.settings.settingsPassword, s_.log, s_.beeper); });
    if (!accepted) return;
    // Read once, so that the correction and the storing take the distances and speeds in the same
    // unit.
    const bool km = s_.settings.unitsKM;
    ReportingEntries e = entries();
    guarded(s_.log, "frmConf_OK", [&] {
        correctEntries(e, km);
        setEntries(e);
    });
    guarded(s_.log, "frmConf_OK", [&] { storeEntries(e, km, shown_, s_.settings); });
    // Clamped between storing and saving, so that the limited values are what saveSettings and the
    // emergency keys below work from.
    s_.store.clampSettings();
    s_.store.saveSettings();
    guarded(s_.log, "frmConf_OK", [&] { s_.store.WriteSettings(emergencyKeys(s_.settings)); });
    accept();
}

// Rebuilds the list from the waypoint table. A selected value of 0 means keep the present
// selection: with waypoint 3 selected, the call notes 3, refills the list and selects the row
// tagged 3 again, wherever sorting has put it.
void Form3::showWayPoints(std::int32_t selected) {
    silently([&] {
        // Must come before clear(), which removes the items and the selection with them.
        if (selected == 0) selected = selectedIndex();
        ListView1->clear();
        QTreeWidgetItem* chosen = nullptr;
        for (const WaypointRow& row : waypointRows(s_.waypoints)) {
            auto* item =
                new QTreeWidgetItem(ListView1, QStringList{q(row.id), q(row.latitude), q(row.longitude),
                                                           q(row.inner), q(row.outer), q(row.sortId)});
            // The tag is the waypoint's index in the table, not its row. Rows are reordered by the
            // sort, so the row number could not lead back to the waypoint.
            item->setData(0, Qt::UserRole, row.index);
            if (row.index == selected) chosen = item;
        }
        // The items hold strings, so the column is compared as text: "10" would come before "9".
        // The sort id therefore has to be written so that its text order is the order wanted.
        ListView1->sortItems(5, Qt::AscendingOrder);
        // Selected only after the sort, when the row has its final place to scroll to.
        if (chosen) {
            ListView1->setCurrentItem(chosen);
            ListView1->scrollToItem(chosen);
        }
    });
}

// Gives an index from 1 to count(), or 0 when no row is selected or its tag no longer fits the
// table. A row tagged 5 left over in the list while the table holds 4 waypoints gives 0, which
// keeps callers from indexing past the end.
std::int32_t Form3::selectedIndex() const {
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (selected.isEmpty()) return 0;
    bool ok = false;
    std::int32_t tag = selected.front()->data(0, Qt::UserRole).toInt(&ok);
    return ok && tag >= 1 && tag <= s_.waypoints.count() ? tag : 0;
}

// Index 0 inserts a waypoint, any other edits the one at that index. The free function does the
// work and comes back to this dialog through the view for its windows, the list and the file.
void Form3::editWaypoint(std::int32_t index) {
    silently([&] {
        EditingView view(*this);
        tarvik::editWaypoint(s_.waypoints, index, s_.editor, view);
    });
}

// Takes the waypoint's id, unlike editWaypoint, which takes its index.
void Form3::deleteWaypoint(std::int32_t id) {
    silently([&] {
        EditingView view(*this);
        tarvik::deleteWaypoint(s_.waypoints, id, view);
    });
}

// Gives the list its double click and keys. A double click arrives as press, release, double
// click: a press on a row sets itemClicked_, a left-button release turns that into
// doubleClickAllowed_, and only then does the double click open the editor. If the first press hit
// the empty area or used another button, the flag is false and nothing opens.
bool Form3::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(event);
            if (ListView1->itemAt(m->position().toPoint())) itemClicked_ = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(event);
            doubleClickAllowed_ = itemClicked_ && m->button() == Qt::LeftButton;
            itemClicked_ = false;
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            if (doubleClickAllowed_) {
                std::int32_t i = selectedIndex();
                if (i != 0) {
                    editWaypoint(i);
                    // True ends the handling here, so the tree widget does not also act on the
                    // event. The same holds for the keys below.
                    return true;
                }
            }
        }
    } else if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Tested before the selection is looked at, since inserting needs none and must work in an
        // empty list.
        if (k->key() == Qt::Key_Insert) {
            editWaypoint(0);
            return true;
        }
        std::int32_t i = selectedIndex();
        // Return is the main key and Enter the one on the keypad. Consuming them also keeps them
        // from passing on to the dialog, where Enter can press a default button.
        if (i != 0 && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            editWaypoint(i);
            return true;
        }
        if (i != 0 && k->key() == Qt::Key_Delete) {
            deleteWaypoint(s_.waypoints.wayPoints[static_cast<std::size_t>(i)].id);
            return true;
        }
    }
    // Events not consumed above, including the presses and releases that were only noted, continue
    // on their normal way, so selecting and scrolling still work.
    return QDialog::eventFilter(watched, event);
}

}  // namespace tarvik
