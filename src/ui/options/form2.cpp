/*
 * Builds the options dialog in code, fills it from the settings and reacts to its buttons and
 * tabs. Nine frames share one place under the tab strip, and a tab change hides them and shows the
 * one that belongs to it. Positions are given in twips and converted to pixels, plus an extra
 * width when the tab captions need it. The widgets must exist before the settings are loaded into
 * them, so the constructor builds first and loads last. Loading and the Defaults button write into
 * the widgets and leave the settings as they are.
 */
#include "ui/options/form2.h"

#include <QApplication>
#include <QScreen>

#include "core/deviceid.h"
#include "core/guard.h"
#include "platform/twips.h"
#include "ui/dialogs/frmnewpass.h"

namespace tarvik {

namespace {

// Each of the four numbers is converted by itself. At 15 twips to the pixel, a box of 1215 by 285
// becomes 81 by 19 pixels.
QRect twips(int left, int top, int width, int height) {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

// Hands back the same pointer with its own type, so a widget can be created, named, placed and
// stored in one statement. The parent given to the widget's constructor owns it, so nothing here
// is deleted by hand. Coordinates are relative to that parent.
template <class W>
W* placed(W* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(twips(left, top, width, height));
    return w;
}

SelectAllBox* box(QWidget* parent, const char* name, int left, int top, int width, int height,
                  int maxLength) {
    auto* b = placed(new SelectAllBox(parent), name, left, top, width, height);
    // Zero sets no limit here. The limit counts characters and does not check the value: a box of
    // 3 made for part of an address also takes 999.
    if (maxLength > 0) b->setMaxLength(maxLength);
    return b;
}

// A label with its caption over a box (the box's left edge, just above it).
QLabel* labelAbove(QWidget* parent, const char* name, const char* caption, const QWidget* under, int width) {
    auto* l = new QLabel(QString::fromLatin1(caption), parent);
    l->setObjectName(QLatin1String(name));
    // Reads the finished geometry of `under`, so that widget has to be placed first and must have
    // the same parent, or x and y would refer to another origin. Offset and height are both 255
    // twips, so the label ends where the box begins.
    l->setGeometry(under->x(), under->y() - twipsToPixels(255), twipsToPixels(width), twipsToPixels(255));
    return l;
}

// Fills the gap between two address boxes: one at 3240 with width 495 ends at 3735, and 3735 + 105
// = 3840 is where the next one starts.
QLabel* dot(QWidget* parent, int left, int top) {
    auto* l = new QLabel(QStringLiteral("."), parent);
    l->setAlignment(Qt::AlignCenter);
    l->setGeometry(twips(left, top, 105, 285));
    return l;
}

// Taking 64 bits lets one helper serve the numeric settings. QString::number puts in no group
// separators, so 4004 is shown as 4004 whatever the locale.
QString decimal(std::int64_t v) {
    return QString::number(v);
}

}  // namespace

Form2::Form2(OptionsServices services, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      s_(std::move(services)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Options"));
    // Set before build(), because the tab strip's size hint, from which the extra width is worked
    // out, depends on the font.
    setFont(formFont());
    setModal(true);
    build();
    // Needs widening_, which build() sets. The size has to be fixed before the move below, since
    // centring uses rect().
    setFixedSize(twipsToPixels(6615) + widening_, twipsToPixels(3615));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Comes last because it writes into widgets that build() creates.
    optionsLoad();
}

Form2::~Form2() = default;

// Tabs count from 1, and the array must keep the order of the captions added in build(): tab 4 is
// "Internet" and gives fraWin. Any other number gives null.
QWidget* Form2::tabFrame(int tab) const {
    QWidget* frames[] = {Frame1, fraID, fraRF, fraWin, fraGS, fraPDT, fraIridium, fraGPS, fraTrans};
    return tab >= 1 && tab <= 9 ? frames[tab - 1] : nullptr;
}

// ---- the form ---------------------------------------------------------------------------------------------

void Form2::build() {
    TabStrip1 = new QTabBar(this);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    for (const char* caption :
         {"General", "ID", "RF", "Internet", "Globalstar", "PDT", "Iridium", "GPS", "Files"})
        TabStrip1->addTab(QString::fromLatin1(caption));
    TabStrip1->setExpanding(false);
    TabStrip1->setDrawBase(false);
    // Every tab shows whole, whatever the style and font make of them: the dialog grows wider when the
    // tabs need more than the strip's width, and the strip never scrolls a tab out of sight.
    TabStrip1->setUsesScrollButtons(false);
    // Pixels the captions need beyond the strip's planned width, or 0. At 15 twips to the pixel
    // 6375 is 425, so a hint of 460 gives 35. The strip, page, frames and dialog grow by this same
    // amount, and OK and Cancel move by it.
    widening_ = std::max(0, TabStrip1->sizeHint().width() - twipsToPixels(6375));
    TabStrip1->setGeometry(twipsToPixels(120), twipsToPixels(120), twipsToPixels(6375) + widening_,
                           TabStrip1->sizeHint().height());
    // The page under the tabs.
    auto* page = new QFrame(this);
    page->setFrameShape(QFrame::StyledPanel);
    // QRect::bottom() is the last row inside, so the page begins on the strip's lowest pixel row
    // and leaves no gap. Its height is reckoned back from 3015 twips, which keeps the lower edge
    // in place when the tabs are taller.
    page->setGeometry(twipsToPixels(120), TabStrip1->geometry().bottom(), twipsToPixels(6375) + widening_,
                      twipsToPixels(120 + 2895) - TabStrip1->geometry().bottom());
    // The page is made after the tab strip and would otherwise lie over it where the two overlap.
    page->lower();
    // The frames start under the tabs (at least where the form puts them).
    const int frameTop = std::max(twipsToPixels(480), TabStrip1->geometry().bottom() + twipsToPixels(60));
    // The frames get the same rectangle, so no more than one should be visible. Without the
    // explicit hide, the child widgets would appear together when the dialog is shown.
    auto frame = [&](QWidget* f, const char* name) {
        f->setObjectName(QLatin1String(name));
        f->setGeometry(twipsToPixels(240), frameTop, twipsToPixels(6135) + widening_, twipsToPixels(2415));
        f->hide();
    };

    Frame1 = new QFrame(this);
    frame(Frame1, "Frame1");
    // Needs Frame1 as parent, and creates Command4, which the button loop and the connections
    // further down use.
    buildGeneral();

    fraID = new QGroupBox(QStringLiteral("Identification"), this);
    frame(fraID, "fraID");
    Text12 = box(fraID, "Text12", 1200, 360, 1455, 285, 11);
    {
        auto* l = placed(new QLabel(QStringLiteral("Asset ID:"), fraID), "Label11", 240, 360, 900, 285);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    fraRF = new QGroupBox(QStringLiteral("RF Network"), this);
    frame(fraRF, "fraRF");
    Check7 = placed(new QCheckBox(QStringLiteral("Use RF"), fraRF), "Check7", 240, 360, 1095, 255);
    Text13 = box(fraRF, "Text13", 240, 960, 1215, 285, 3);
    labelAbove(fraRF, "Label13", "COM Port", Text13, 1215);
    Text14 = box(fraRF, "Text14", 1680, 960, 1335, 285, 20);
    labelAbove(fraRF, "Label14", "Settings", Text14, 1335);

    fraWin = new QGroupBox(QStringLiteral("Internet (UDP)"), this);
    frame(fraWin, "fraWin");
    Check4 = placed(new QCheckBox(QStringLiteral("Use Internet Connection"), fraWin), "Check4", 240, 360,
                    2895, 255);
    Text3 = box(fraWin, "Text3", 240, 960, 1215, 285, 5);
    labelAbove(fraWin, "Label1", "TX Port", Text3, 1215);
    Text11 = box(fraWin, "Text11", 1680, 960, 1335, 285, 5);
    labelAbove(fraWin, "Label10", "RX Port", Text11, 1335);
    // The address parts run from left to right as Text24, Text23, Text22, Text17. The numbers in
    // the names do not give that order; optionsLoad follows it when it spreads ipAddress1 to
    // ipAddress4.
    Text24 = box(fraWin, "Text24", 3240, 960, 495, 285, 3);
    dot(fraWin, 3735, 960);
    Text23 = box(fraWin, "Text23", 3840, 960, 495, 285, 3);
    dot(fraWin, 4335, 960);
    Text22 = box(fraWin, "Text22", 4440, 960, 495, 285, 3);
    dot(fraWin, 4935, 960);
    Text17 = box(fraWin, "Text17", 5040, 960, 495, 285, 3);
    labelAbove(fraWin, "Label24", "Server IP Address", Text24, 2295);
    Text28 = box(fraWin, "Text28", 240, 1560, 1215, 285, 6);
    labelAbove(fraWin, "Label29", "Keep-alive ping (sec)", Text28, 1935);
    Check3 = placed(new QCheckBox(QStringLiteral("Packetize Data (for Wi-Fi to serial adapters)"), fraWin),
                    "Check3", 240, 1920, 3975, 255);

    fraGS = new QGroupBox(QStringLiteral("Globalstar 1620"), this);
    frame(fraGS, "fraGS");
    Check2 = placed(new QCheckBox(QStringLiteral("Use Globalstar"), fraGS), "Check2", 240, 360, 1575, 255);
    Text1 = box(fraGS, "Text1", 240, 960, 1215, 285, 3);
    labelAbove(fraGS, "Label2", "COM Port", Text1, 1215);
    Text2 = box(fraGS, "Text2", 1680, 960, 1335, 285, 20);
    labelAbove(fraGS, "Label3", "Settings", Text2, 1335);
    // Here the parts run in the order of their names, Text18 to Text21, unlike the Internet
    // address.
    Text18 = box(fraGS, "Text18", 3240, 960, 495, 285, 3);
    dot(fraGS, 3735, 960);
    Text19 = box(fraGS, "Text19", 3840, 960, 495, 285, 3);
    dot(fraGS, 4335, 960);
    Text20 = box(fraGS, "Text20", 4440, 960, 495, 285, 3);
    dot(fraGS, 4935, 960);
    Text21 = box(fraGS, "Text21", 5040, 960, 495, 285, 3);
    labelAbove(fraGS, "Label18", "Server IP Address", Text18, 2295);
    Text15 = box(fraGS, "Text15", 240, 1560, 1215, 285, 5);
    labelAbove(fraGS, "Label15", "TX Port", Text15, 1215);
    Text6 = box(fraGS, "Text6", 1680, 1560, 1335, 285, 5);
    labelAbove(fraGS, "Label12", "RX Port", Text6, 1335);
    Text16 = box(fraGS, "Text16", 3240, 1560, 1215, 285, 5);
    labelAbove(fraGS, "Label16", "PPP Timeout", Text16, 1215);
    placed(new QLabel(QStringLiteral("Note: A full handshaking cable must be used for Globalstar modems"),
                      fraGS),
           "Label25", 240, 2040, 5775, 255);

    fraPDT = new QGroupBox(QStringLiteral("MSat PDT-100"), this);
    frame(fraPDT, "fraPDT");
    Check1 = placed(new QCheckBox(QStringLiteral("Use PDT"), fraPDT), "Check1", 240, 360, 1215, 255);
    Text9 = box(fraPDT, "Text9", 240, 960, 1215, 285, 3);
    labelAbove(fraPDT, "Label5", "COM Port", Text9, 1215);
    Text8 = box(fraPDT, "Text8", 1680, 960, 1335, 285, 20);
    labelAbove(fraPDT, "Label4", "Settings", Text8, 1335);

    fraIridium = new QGroupBox(QStringLiteral("Iridium SBD"), this);
    frame(fraIridium, "fraIridium");
    Check5 = placed(new QCheckBox(QStringLiteral("Use Iridium"), fraIridium), "Check5", 240, 360, 1215, 255);
    Text25 = box(fraIridium, "Text25", 240, 960, 1215, 285, 3);
    labelAbove(fraIridium, "Label26", "COM Port", Text25, 1215);
    Text26 = box(fraIridium, "Text26", 1680, 960, 1335, 285, 20);
    labelAbove(fraIridium, "Label27", "Settings", Text26, 1335);

    fraGPS = new QGroupBox(QStringLiteral("GPS Source"), this);
    frame(fraGPS, "fraGPS");
    // The three radio buttons exclude each other because they share fraGPS as parent; Option4 and
    // Option5 form a separate pair inside Frame4.
    Option1 = placed(new QRadioButton(QStringLiteral("None"), fraGPS), "Option1", 240, 360, 855, 255);
    Option2 = placed(new QRadioButton(QStringLiteral("Serial GPS Receiver"), fraGPS), "Option2", 1320, 360,
                     1935, 255);
    Option3 = placed(new QRadioButton(QStringLiteral("Use IP Data Packets"), fraGPS), "Option3", 3720, 360,
                     2055, 255);
    Text7 = box(fraGPS, "Text7", 1560, 960, 1215, 285, 3);
    labelAbove(fraGPS, "Label6", "COM Port", Text7, 1215);
    Text10 = box(fraGPS, "Text10", 1560, 1560, 1335, 285, 20);
    labelAbove(fraGPS, "Label7", "Settings", Text10, 1335);
    Text27 = box(fraGPS, "Text27", 3960, 960, 1215, 285, 5);
    labelAbove(fraGPS, "Label28", "UDP Port", Text27, 1215);
    Check6 = placed(new QCheckBox(QStringLiteral("Debug"), fraGPS), "Check6", 1560, 1920, 1215, 255);

    fraTrans = new QGroupBox(QStringLiteral("File Locations"), this);
    frame(fraTrans, "fraTrans");
    Text4 = box(fraTrans, "Text4", 240, 600, 5655, 285, 255);
    labelAbove(fraTrans, "Label8", "Input File", Text4, 2295);
    Text5 = box(fraTrans, "Text5", 240, 1200, 5655, 285, 255);
    labelAbove(fraTrans, "Label9", "Output File", Text5, 2295);
    Text29 = box(fraTrans, "Text29", 240, 1800, 5655, 285, 255);
    labelAbove(fraTrans, "Label30", "Message History File", Text29, 2295);

    Command3 = placed(new QPushButton(QStringLiteral("Defaults"), this), "Command3", 120, 3120, 1095, 345);
    Command1 = placed(new QPushButton(QStringLiteral("OK"), this), "Command1", 4200, 3120, 1095, 345);
    Command2 = placed(new QPushButton(QStringLiteral("Cancel"), this), "Command2", 5400, 3120, 1095, 345);
    for (QPushButton* b : {Command1, Command2})
        b->move(b->x() + widening_, b->y());  // OK and Cancel stay at the right edge
    // Buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // whichever has the focus. With that off, Enter goes to OK even while the focus is on Cancel.
    for (QPushButton* b : {Command1, Command2, Command3, Command4})
        b->setAutoDefault(false);
    Command1->setDefault(true);  // Enter; Esc rejects, as Cancel does

    // The tab signal is connected only after this, so adding the first tab did not run the handler
    // while the frames were still missing. That is why the first frame is shown by hand.
    Frame1->show();
    connect(TabStrip1, &QTabBar::currentChanged, this, [this] { frmConnections_tabClick(); });
    connect(Command1, &QPushButton::clicked, this, [this] { optionsOK(); });
    connect(Command2, &QPushButton::clicked, this, [this] { silently([&] { reject(); }); });
    connect(Command3, &QPushButton::clicked, this, [this] { defaultsClick(); });
    connect(Command4, &QPushButton::clicked, this, [this] { changePasswordClick(); });

    // The COM port boxes name the serial ports this machine has.
    silently([&] {
        // presentPorts is optional; without it the boxes get no hint. It is asked once while the
        // dialog is built, so a port plugged in later is not listed. An empty list reads "Serial
        // ports present: none".
        if (!s_.presentPorts) return;
        QString hint = QStringLiteral("Serial ports present:");
        const std::vector<std::string> ports = s_.presentPorts();
        for (const std::string& p : ports)
            hint += QStringLiteral("\n") + QString::fromStdString(p);
        if (ports.empty()) hint += QStringLiteral(" none");
        for (SelectAllBox* b : {Text13, Text1, Text9, Text25, Text7})
            b->setToolTip(hint);
    });
}

// Builds the contents of the first tab. Frame1 is a plain frame holding group boxes, so the
// controls are placed relative to their group box and not to the tab.
void Form2::buildGeneral() {
    Frame8 = placed(new QGroupBox(QStringLiteral("Mapping"), Frame1), "Frame8", 0, 0, 2295, 855);
    Check9 = placed(new QCheckBox(QStringLiteral("Show Map"), Frame8), "Check9", 360, 360, 1455, 255);
    Frame4 = placed(new QGroupBox(QStringLiteral("Display Units"), Frame1), "Frame4", 2400, 0, 3735, 855);
    Option5 = placed(new QRadioButton(QStringLiteral("km"), Frame4), "Option5", 360, 360, 615, 255);
    Option4 = placed(new QRadioButton(QStringLiteral("miles"), Frame4), "Option4", 1200, 360, 735, 255);
    Frame3 = placed(new QGroupBox(QStringLiteral("Message Font Size"), Frame1), "Frame3", 0, 960, 2295, 975);
    // The one box made without a length limit.
    Text30 = box(Frame3, "Text30", 360, 360, 1095, 285, 0);
    Frame2 =
        placed(new QGroupBox(QStringLiteral("Emergency Panic Key"), Frame1), "Frame2", 2400, 960, 3735, 1455);
    Check8 = placed(new QCheckBox(QStringLiteral("Enable"), Frame2), "Check8", 360, 360, 975, 255);
    Combo1 = placed(new QComboBox(Frame2), "Combo1", 1920, 570, 1575, 330);
    // The entry's position is the key number less one, F1 at 0 and F12 at 11. optionsLoad counts
    // on this when it selects the stored key.
    for (int k = 1; k <= 12; ++k)
        Combo1->addItem(QStringLiteral("F%1").arg(k));
    labelAbove(Frame2, "Label32", "Panic Key", Combo1, 1575);
    Text31 = box(Frame2, "Text31", 1920, 990, 1095, 315, 3);
    {
        auto* l = placed(new QLabel(QStringLiteral("Trigger Delay (sec):"), Frame2), "Label31", 120, 990,
                         1695, 315);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    Command4 = placed(new QPushButton(QStringLiteral("Change Settings Password"), Frame1), "Command4", 0,
                      2040, 2295, 345);
}

// ---- load, tabs, Defaults, password
// -------------------------------------------------------------------------

void Form2::optionsLoad() {
    const Settings& s = s_.settings;
    // Each control is set in a guarded call of its own, all reported under the same name, rather
    // than in one call around the whole list.
    auto step = [&](auto&& f) { guarded(s_.log, "optionsLoad", f); };
    // The serial devices and the Globalstar ports.
    step([&] { Text9->setText(decimal(s.pdtPort)); });
    step([&] { Text8->setText(QString::fromStdString(s.pdtSettings)); });
    step([&] { Text25->setText(decimal(s.iridiumPort)); });
    step([&] { Text26->setText(QString::fromStdString(s.iridiumSettings)); });
    step([&] { Text1->setText(decimal(s.gsPort)); });
    step([&] { Text2->setText(QString::fromStdString(s.gsSettings)); });
    step([&] { Text15->setText(decimal(s.gsTransmitPort)); });
    step([&] { Text6->setText(decimal(s.gsReceivePort)); });
    step([&] { Text16->setText(decimal(s.gsPPPTimeout)); });
    step([&] { Text13->setText(decimal(s.rfPort)); });
    step([&] { Text14->setText(QString::fromStdString(s.rfSettings)); });
    // GPS.
    step([&] { Text7->setText(decimal(s.gpsPort)); });
    step([&] { Check6->setChecked(s.gpsDebug); });
    step([&] { Text27->setText(decimal(s.gpsUDPPort)); });
    step([&] { Text10->setText(QString::fromStdString(s.gpsSettings)); });
    // Internet and files.
    step([&] { Text28->setText(decimal(s.ipCheck)); });
    step([&] { Text4->setText(QString::fromStdString(s.rxFile)); });
    step([&] { Text5->setText(QString::fromStdString(s.txFile)); });
    step([&] { Text29->setText(QString::fromStdString(s.msgFile)); });
    step([&] { Text11->setText(decimal(s.cdpdReceivePort)); });
    step([&] { Text3->setText(decimal(s.cdpdTransmitPort)); });
    // Addresses.
    step([&] { Text24->setText(decimal(s.ipAddress1)); });
    step([&] { Text23->setText(decimal(s.ipAddress2)); });
    step([&] { Text22->setText(decimal(s.ipAddress3)); });
    step([&] { Text17->setText(decimal(s.ipAddress4)); });
    step([&] { Text18->setText(decimal(s.gsAddress1)); });
    step([&] { Text19->setText(decimal(s.gsAddress2)); });
    step([&] { Text20->setText(decimal(s.gsAddress3)); });
    step([&] { Text21->setText(decimal(s.gsAddress4)); });
    // General and ID.
    step([&] { Text12->setText(QString::fromStdString(IDtostr(s.deviceID))); });
    step([&] { Text31->setText(decimal(s.emgDelay)); });
    // Checking one button is enough, as its partner in Frame4 is then unchecked.
    step([&] { (s.unitsKM ? Option5 : Option4)->setChecked(true); });
    step([&] {
        // A key outside F1..F12 shows no selection; 0 (no key) is no failure.
        const bool known = s.panicKey >= 1 && s.panicKey <= 12;
        // Key 5 selects index 4, F5. Key 13 and key 0 both clear the selection, but only 13 goes
        // on to throw. The index is set before the throw, so the box is right even when the step
        // fails.
        Combo1->setCurrentIndex(known ? s.panicKey - 1 : -1);
        if (!known && s.panicKey != 0) throw std::runtime_error("Invalid property value");
    });
    step([&] { Check9->setChecked(s.useMapPoint); });
    step([&] { Check8->setChecked(s.usePanicKey); });
    step([&] { Text30->setText(decimal(s.fontSize)); });
    // Bearers and the GPS source.
    step([&] { Check1->setChecked(s.pdtActive); });
    step([&] { Check5->setChecked(s.iridiumActive); });
    step([&] { Check7->setChecked(s.rfActive); });
    // A serial receiver wins over IP packets if both flags are set; with neither, "None" is
    // checked.
    step([&] { (s.gpsActive ? Option2 : s.gpsUDPActive ? Option3 : Option1)->setChecked(true); });
    step([&] { Check3->setChecked(s.cdpdPacketize); });
    step([&] { Check4->setChecked(s.cdpdActive); });
    step([&] { Check2->setChecked(s.gsActive); });
}

// Hides the nine frames and then shows one, so it need not know which was visible before. Each
// hide is guarded separately from the others and from the show.
void Form2::frmConnections_tabClick() {
    for (QWidget* f :
         {static_cast<QWidget*>(Frame1), static_cast<QWidget*>(fraGPS), static_cast<QWidget*>(fraGS),
          static_cast<QWidget*>(fraID), static_cast<QWidget*>(fraIridium), static_cast<QWidget*>(fraPDT),
          static_cast<QWidget*>(fraRF), static_cast<QWidget*>(fraTrans), static_cast<QWidget*>(fraWin)})
        guarded(s_.log, "frmConnections_tabClick", [&] { f->hide(); });
    guarded(s_.log, "frmConnections_tabClick", [&] {
        // currentIndex() counts from 0, or is -1 without a current tab. Tabs 1 to 8 come from
        // tabFrame, which has a frame for each of them; 9 and any other value, such as 0 from
        // index -1, show the file locations.
        const int tab = TabStrip1->currentIndex() + 1;
        (tab >= 1 && tab <= 8 ? tabFrame(tab) : fraTrans)->show();
    });
}

// Puts standard values into eleven boxes. Port numbers of the serial devices, addresses, check
// boxes and the message history file keep what the user has entered.
void Form2::defaultsClick() {
    const std::string& folder = s_.settings.appFolder;
    const std::pair<SelectAllBox*, QString> defaults[] = {
        {Text3, QStringLiteral("4004")},
        {Text11, QStringLiteral("4004")},
        {Text15, QStringLiteral("3615")},
        {Text6, QStringLiteral("3616")},
        {Text10, QStringLiteral("4800,n,8,1")},
        {Text8, QStringLiteral("9600,n,8,1")},
        {Text14, QStringLiteral("4800,n,8,1")},
        {Text2, QStringLiteral("38400,n,8,1")},
        {Text26, QStringLiteral("19200,n,8,1")},
        {Text4, QString::fromStdString(folder + "data.in")},
        {Text5, QString::fromStdString(folder + "data.out")},
    };
    for (const auto& [b, text] : defaults)
        silently([&] { b->setText(text); });
}

// The change is stored by the change dialog itself; this dialog's OK or Cancel neither needs nor undoes it.
void Form2::changePasswordClick() {
    silently([&] {
        // Lives on the stack: exec() returns when the dialog is closed, and leaving the block
        // destroys it and takes it off this parent's list of children.
        frmNewPass dialog(s_.settings, s_.settingsIO, s_.log, s_.beeper, this);
        dialog.exec();
    });
}

}  // namespace tarvik
