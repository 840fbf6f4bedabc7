/*
 * Builds the program's main window, restores its placement and pane heights from the settings, and
 * writes them back on closing. The constructor makes the controls and connects menus, toolbar and
 * compose box to their handlers. Form1_Load then reads the settings; it has to run before the
 * first show, because showEvent sizes the panes a single time from the bar positions loaded there.
 * Saved sizes are held in twips and turned into pixels where Qt needs them. A close runs through
 * closeEvent and confirmExit to Form1_Unload, with asking_ and unloading_ catching a second close
 * on the way.
 */
#include "mainwindow/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/guard.h"
#include "core/numbers.h"
#include "mainwindow/composebox.h"
#include "mainwindow/loglistwidget.h"
#include "mainwindow/messageview.h"
#include "mainwindow/statusbar1.h"
#include "mainwindow/timeformat.h"
#include "mainwindow/windowgeometry.h"
#include "version.h"

namespace tarvik {
namespace {

constexpr const char* kWindow = "WINDOW";

// The circle is inset by one pixel on a transparent 12 by 12 pixmap, so its antialiased outline is
// not cut off at the edge. A QPixmap needs a running QApplication, so this must not be used to
// fill a static object.
QPixmap lampPicture(QColor colour) {
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::darkGray);
    p.setBrush(colour);
    p.drawEllipse(1, 1, 10, 10);
    return pm;
}

// Plain text format keeps Qt from reading markup in the caption. The parent owns the label.
QLabel* captionBar(const QString& text, QWidget* parent, const char* name) {
    auto* bar = new QLabel(text, parent);
    bar->setObjectName(QLatin1String(name));
    bar->setTextFormat(Qt::PlainText);
    bar->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bar->setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    bar->setContentsMargins(4, 0, 0, 0);
    return bar;
}

}  // namespace

// Besides swapping the picture, this records its image list number: the lit number given at
// construction (14 for receive, 15 for transmit), or 16 when dark. The counter goes up on every
// call, even when the lamp already showed that state.
void PanelLamp::showLit(bool lit) {
    panel_->setPixmap(lit ? lit_ : off_);
    image = lit ? litImage_ : 16;
    ++pictureChanges;
}

// statusBar1 has to be initialised before the two lamp views, because they ask it for their
// panels. C++ follows the order of declaration in the class, not the order of this list, so moving
// those members can break it.
Form1::Form1(Form1Services services)
    : statusBar1(new StatusBar1(this)),
      images_{lampPicture(QColor(0, 200, 0)), lampPicture(QColor(220, 0, 0)), lampPicture(Qt::lightGray)},
      rxView_(statusBar1->panel(QStringLiteral("rx")), 14, images_[0], images_[2]),
      txView_(statusBar1->panel(QStringLiteral("tx")), 15, images_[1], images_[2]),
      rxLamp(rxView_, 0),
      txLamp(txView_, 1),
      s_(std::move(services)) {
    setObjectName(QStringLiteral("Form1"));
    setStatusBar(statusBar1);
    rxView_.showLit(false);
    txView_.showLit(false);
    // The two calls above were counted as picture changes; zeroing the counters makes them count
    // from the finished window.
    rxView_.pictureChanges = txView_.pictureChanges = 0;

    buildMenus();
    buildToolbar();
    buildPanes();

    // The timers are children of the form and are created stopped. Timer7 and Timer12 get their
    // handlers below and are started at the end of Form1_Load; the other three only receive a name
    // and an interval here.
    auto timer = [this](const char* name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(ms);
        return t;
    };
    Timer1 = timer("Timer1", 200);
    Timer2 = timer("Timer2", 200);
    Timer7 = timer("Timer7", 500);
    Timer12 = timer("Timer12", 60000);
    fileTimer = timer("fileTimer", 1000);
    connect(Timer7, &QTimer::timeout, this, [this] { timer7(); });
    connect(Timer12, &QTimer::timeout, this, [this] { Timer12_Timer(); });

    // Qt shows the alert for 250 ms, and only when this window is not the active one.
    flashWindow = [this] { QApplication::alert(this, 250); };
}

Form1::~Form1() = default;

// There are 1440 twips to an inch, so a screen of 96 logical dots per inch gives 1440 / 96 = 15
// twips per pixel. The same 15 is the fallback when the widget has no screen, which also keeps
// callers from dividing by zero.
double Form1::twipsPerPixelX() const {
    const QScreen* s = screen();
    return s ? 1440.0 / s->logicalDotsPerInchX() : 15.0;
}

double Form1::twipsPerPixelY() const {
    const QScreen* s = screen();
    return s ? 1440.0 / s->logicalDotsPerInchY() : 15.0;
}

// Maps the picture numbers used by PanelLamp to the three stored pixmaps: 14 is the green lamp, 15
// the red one, and any other number, 16 included, gives the grey one.
const QPixmap& Form1::ImageList2(int index) const {
    return images_[index == 14 ? 0 : index == 15 ? 1 : 2];
}

// ---- controls -------------------------------------------------------------------------------------------

void Form1::buildMenus() {
    // The menu owns the action. The slot parameter is generic so that each caller can hand in its
    // own lambda, and the form as context object drops the connection when the form is destroyed.
    auto item = [this](QMenu* menu, const char* name, const QString& caption, auto slot) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto menu = [this](const char* name, const QString& caption) {
        QMenu* m = menuBar()->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        return m;
    };

    FileMenu = menu("FileMenu", QStringLiteral("&File"));
    mnuFileSend =
        item(FileMenu, "mnuFileSend", QStringLiteral("&Send File"), [this] { mnuFileSend_Click(); });
    // Exit goes through close(), so it meets the same question and shutdown steps as the window's
    // own close button; closeEvent sees it as a close from code.
    exitChoice = item(FileMenu, "exitChoice", QStringLiteral("E&xit"), [this] { close(); });

    ViewMenu = menu("ViewMenu", QStringLiteral("&View"));
    mnuViewMessages =
        item(ViewMenu, "mnuViewMessages", QStringLiteral("&Message History"), [this] { viewHistory(); });
    optionsChoice = item(ViewMenu, "optionsChoice", QStringLiteral("&Options..."), [this] { openOptions(); });

    mnuReporting = menu("mnuReporting", QStringLiteral("&Reporting"));
    emgChoice =
        item(mnuReporting, "emgChoice", QStringLiteral("&Activate Emergency"), [this] { Emergency(); });
    reportChoice =
        item(mnuReporting, "reportChoice", QStringLiteral("&Configure..."), [this] { openReporting(); });
    mnuReportResend =
        item(mnuReporting, "mnuReportResend", QStringLiteral("&Resend Now"), [this] { resendNow(); });

    mnuMap = menu("mnuMap", QStringLiteral("&Map"));
    mnuMapZoomIn = item(mnuMap, "mnuMapZoomIn", QStringLiteral("Zoom &In"), [this] { zoomIn(); });
    mnuMapZoomOut = item(mnuMap, "mnuMapZoomOut", QStringLiteral("Zoom &Out"), [this] { zoomOut(); });
    mnuMapBlank = mnuMap->addSeparator();
    mnuMapBlank->setObjectName(QStringLiteral("mnuMapBlank"));
    mnuMapCurrent =
        item(mnuMap, "mnuMapCurrent", QStringLiteral("&Go To Current Location"), [this] { zoomTo(); });
    mnuMapFollow = item(mnuMap, "mnuMapFollow", QStringLiteral("&Follow Me"), [this] { Follow(); });
    mnuMap->menuAction()->setVisible(false);  // shown only while a map is loaded

    HelpMenu = menu("HelpMenu", QStringLiteral("&Help"));
    aboutChoice = item(HelpMenu, "aboutChoice", QStringLiteral("&About..."), [this] { showAbout(); });

    // This menu belongs to the form but is not added to the menu bar, and it is created without
    // entries.
    mnuMapClick = new QMenu(QStringLiteral("MapClick"), this);
    mnuMapClick->setObjectName(QStringLiteral("mnuMapClick"));
}

void Form1::buildToolbar() {
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The main window's context menu offers this action for hiding the toolbar. With the action
    // invisible, that entry is gone and the toolbar cannot be switched off there.
    Toolbar1->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, Toolbar1);

    struct Button {
        const char* caption;
        const char* tip;
        QStyle::StandardPixmap icon;
    };
    const Button buttons[] = {
        {"Emergency", "Trigger Emergency Reports", QStyle::SP_MessageBoxWarning},
        {nullptr, nullptr, QStyle::SP_CustomBase},  // 2: separator
        {"Go To ", "Go to my current location on map", QStyle::SP_DialogApplyButton},
        {"Follow", "Follow me on map", QStyle::SP_MediaPlay},
        {"Zoom Out", "Zoom out on map", QStyle::SP_ArrowDown},
        {"Zoom In", "Zoom in on map", QStyle::SP_ArrowUp},
        {"Messages", nullptr, QStyle::SP_FileDialogDetailedView},
    };
    // Buttons are numbered from 1, and that number is the contract with Toolbar_Click and
    // toolbarButton: entry 0 of the table is button 1, and entry 6, Messages, is button 7.
    // Reordering the table means changing the switch in Toolbar_Click and the range of map buttons
    // below. Slot 0 of buttons_ is not filled here.
    for (int i = 1; i <= 7; ++i) {
        const Button& b = buttons[i - 1];
        QAction* a;
        if (!b.caption) {
            a = Toolbar1->addSeparator();
        } else {
            a = Toolbar1->addAction(style()->standardIcon(b.icon), QString::fromLatin1(b.caption));
            // With an empty tip QAction falls back to its own text, so button 7 shows its caption
            // as the tip.
            a->setToolTip(b.tip ? QString::fromLatin1(b.tip) : QString());
            // i is captured by value; a reference would dangle once the loop has ended.
            connect(a, &QAction::triggered, this, [this, i] { Toolbar_Click(i); });
        }
        a->setObjectName(QStringLiteral("Toolbar1_Button%1").arg(i));
        if (i >= 2 && i <= 6) a->setVisible(false);  // map buttons: only while a map is loaded
        buttons_[i] = a;
    }
}

// Nests three splitters: Frame1 stacks Frame2 above the event log, Frame2 holds Frame3, and Frame3
// stacks the messages above the status list. Fixed measures are given in twips, so they follow the
// screen's resolution: at 15 twips per pixel a caption bar of 300 is 20 pixels high and the Send
// button of 1095 by 615 is 73 by 41.
void Form1::buildPanes() {
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* line = new QFrame(central);  // the etched line under the toolbar
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    outer->addWidget(line);
    // At 15 twips per pixel the gap is 60 / 15 - 2 = 2 pixels.
    outer->addSpacing(twipsToPixels(60, ty) - 2);

    Frame1 = new QSplitter(Qt::Vertical, central);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // Without this a pane could be dragged down to nothing and vanish.
    Frame1->setChildrenCollapsible(false);
    Frame1->setHandleWidth(twipsToPixels(60, ty));
    outer->addWidget(Frame1, 1);

    Frame2 = new QSplitter(Qt::Horizontal, Frame1);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setChildrenCollapsible(false);
    Frame2->setHandleWidth(twipsToPixels(60, tx));

    Frame3 = new QSplitter(Qt::Vertical, Frame2);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setChildrenCollapsible(false);
    Frame3->setHandleWidth(twipsToPixels(60, ty));

    // Messages: caption bar, message view, compose box with the Send button.
    auto* messages = new QWidget(Frame3);
    auto* ml = new QVBoxLayout(messages);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->setSpacing(0);
    Picture1 = captionBar(QStringLiteral("Messages"), messages, "Picture1");
    Picture1->setFixedHeight(twipsToPixels(300, ty));
    RichTextBox1 = new MessageView(messages);
    auto* composeRow = new QHBoxLayout;
    composeRow->setSpacing(1);
    Text1 = new ComposeBox(messages);
    Text1->setFixedHeight(twipsToPixels(615, ty));
    // Starting from the box's current font changes the weight alone. Form1_Load later does the
    // same with the size, so the text stays bold.
    QFont bold = Text1->font();
    bold.setBold(true);
    Text1->setFont(bold);
    Command1 = new QPushButton(QStringLiteral("&Send"), messages);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFixedSize(twipsToPixels(1095, tx), twipsToPixels(615, ty));
    Command1->setEnabled(false);
    Command1->setAutoDefault(false);
    composeRow->addWidget(Text1, 1);
    composeRow->addWidget(Command1);
    ml->addWidget(Picture1);
    ml->addWidget(RichTextBox1, 1);
    ml->addLayout(composeRow);

    // Status: caption bar and the status list.
    auto* status = new QWidget(Frame3);
    auto* sl = new QVBoxLayout(status);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    Picture2 = captionBar(QStringLiteral("Status"), status, "Picture2");
    Picture2->setFixedHeight(twipsToPixels(300, ty));
    ListView2 = new QTreeWidget(status);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setRootIsDecorated(false);
    ListView2->setSelectionMode(QAbstractItemView::SingleSelection);
    sl->addWidget(Picture2);
    sl->addWidget(ListView2, 1);

    // The order of these calls sets the splitter indexes: messages 0, status 1. The stretch
    // factors, sizeSplittersFromBars and barsFromSplitters all rely on it.
    Frame3->addWidget(messages);
    Frame3->addWidget(status);
    // When the window grows or shrinks, the messages take up the difference and the status part
    // keeps its height, so barPosY2 stays true without being recomputed.
    Frame3->setStretchFactor(0, 1);
    Frame3->setStretchFactor(1, 0);
    Frame2->addWidget(Frame3);  // the map goes to its right while one is shown
    Frame2->setStretchFactor(0, 1);

    List1 = new LogListWidget(Frame1);
    // Frame2 becomes index 0 and the log index 1, whatever order they were constructed in;
    // setSizes and the stretch factors below count on that. The log keeps its height on a resize,
    // as the status part does.
    Frame1->addWidget(Frame2);
    Frame1->addWidget(List1);
    Frame1->setStretchFactor(0, 1);
    Frame1->setStretchFactor(1, 0);
    setCentralWidget(central);

    // Dragging either handle recomputes both heights, so Form1_Unload saves what the user last
    // set.
    connect(Frame1, &QSplitter::splitterMoved, this, [this] { barsFromSplitters(); });
    connect(Frame3, &QSplitter::splitterMoved, this, [this] { barsFromSplitters(); });

    // Enter in the compose box and the Send button share SendClick, so both ways of sending behave
    // alike.
    Text1->onEnter = [this] { SendClick(); };
    connect(Text1, &QPlainTextEdit::textChanged, this, [this] { Text1_Change(); });
    connect(Command1, &QPushButton::clicked, this, [this] { SendClick(); });
    RichTextBox1->onKeyPress = [this](const QString& typed) { RichTextBox1_KeyPress(typed); };
}

// The panes keep the heights the splitter positions give them: barPosY is the event log with the bar above
// it, barPosY2 the status part with the bar above it.
void Form1::sizeSplittersFromBars() {
    const double ty = twipsPerPixelY();
    const int total = Frame1->height();
    const int logHeight = std::max(0, twipsToPixels(barPosY - 60, ty));
    Frame1->setSizes({std::max(0, total - logHeight), logHeight});
    const int column = Frame3->height();
    const int statusHeight = std::max(0, twipsToPixels(barPosY2 - 60, ty));
    Frame3->setSizes({std::max(0, column - statusHeight), statusHeight});
}

// The inverse of sizeSplittersFromBars: a log 57 pixels high gives 57 * 15 + 60 = 915 again. The
// same 60 has to be used in both, or the panes would drift with each save and load.
void Form1::barsFromSplitters() {
    const double ty = twipsPerPixelY();
    barPosY = std::lround(List1->height() * ty) + 60;
    barPosY2 = std::lround(Frame3->widget(1)->height() * ty) + 60;
}

// ---- life cycle -----------------------------------------------------------------------------------------

void Form1::Form1_Load() {
    // The work is cut into small guarded steps, each reported under the name Form1_Load, so that
    // one unreadable setting need not take the following ones with it.
    auto step = [this](auto&& fn) { guarded(s_.log, "Form1_Load", fn); };
    step([&] { List1->clear(); });
    step([&] { setWindowTitle(QString::fromLatin1(kAppTitle)); });
    step([&] {
        // Serial ports are optional: without a provider the five pointers are left alone, and
        // Form1_Unload tests each for null before using it.
        if (!s_.serialPort) return;
        serComm1 = s_.serialPort(1);
        serComm2 = s_.serialPort(2);
        serComm3 = s_.serialPort(3);
        serComm4 = s_.serialPort(4);
        serComm5 = s_.serialPort(5);
    });

    WindowPlacement p;
    SettingsIO& io = s_.settingsIO;
    step([&] { p.formState = toInt16(io.GetSettingInt(kWindow, "FormState", 0)); });
    // Width, height, left and top are twips. The default of 11000 by 9000 is about 733 by 600
    // pixels at 15 twips per pixel.
    step([&] { p.formWidth = io.GetSettingInt(kWindow, "FormWidth", 11000); });
    step([&] { p.formHeight = io.GetSettingInt(kWindow, "FormHeight", 9000); });
    step([&] { p.formLeft = io.GetSettingInt(kWindow, "FormLeft", 105); });
    step([&] { p.formTop = io.GetSettingInt(kWindow, "FormTop", 105); });
    step([&] { barPosY = io.GetSettingInt(kWindow, "BarPosY", 915); });
    step([&] { barPosY2 = io.GetSettingInt(kWindow, "BarPosY2", 2070); });
    step([&] { barPosX = io.GetSettingInt(kWindow, "BarPosX", 4000); });
    step([&] { barPosX2 = io.GetSettingInt(kWindow, "BarPosX2", 3870); });

    step([&] {
        // The placement is in twips, so the screen size is converted before comparing: 1920 pixels
        // at 15 twips are 28800. This must come before applyPlacement, which uses the values as
        // they stand.
        const QRect screenRect = screen()->geometry();
        clampPlacement(p, screenRect.width() * twipsPerPixelX(), screenRect.height() * twipsPerPixelY());
    });
    step([&] { applyPlacement(p.formState, p.formWidth, p.formHeight, p.formLeft, p.formTop); });

    step([&] {
        QTextCursor c(RichTextBox1->document());
        c.movePosition(QTextCursor::End);
        QTextCharFormat f;
        // A size of zero or less means no size is configured, and the document's own font size
        // then applies. Qt does not accept such a point size.
        if (s_.settings.fontSize > 0) f.setFontPointSize(s_.settings.fontSize);
        f.setFontWeight(QFont::Normal);
        c.insertText(QStringLiteral("(") + QString::fromLatin1(kAppTitle) + QStringLiteral(" started at ") +
                         generalDateText(s_.clock.localNow()) + QStringLiteral(")"),
                     f);
        // Opens a new paragraph, so whatever is appended next does not run on from the start line.
        c.insertBlock();
    });
    step([&] {
        ListView2->clear();
        ListView2->setUniformRowHeights(true);
        ListView2->setColumnCount(2);
        ListView2->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Sort")});
        ListView2->header()->setStretchLastSection(false);
        ListView2->header()->setMinimumSectionSize(0);
        ListView2->header()->hide();
        ListView2->setColumnWidth(0, statusTextWidth + 6);
        ListView2->setColumnWidth(1, 0);
        // The second column still holds text for each row but is never seen. With sorting off as
        // well, rows appear in the order in which they are inserted.
        ListView2->setColumnHidden(1, true);
        ListView2->setSortingEnabled(false);
    });
    step([&] {
        QFont f = Text1->font();
        if (s_.settings.fontSize > 0) f.setPointSize(s_.settings.fontSize);
        Text1->setFont(f);
    });
    Timer7->start();
    Timer12->start();
}

// Order matters here. The geometry is set first, while the window is in its normal state, so that
// Qt has a rectangle to return to after a maximised or minimised start. Setting it can bring on
// doSize through a resize event, so the exact twips are stored afterwards. The window state comes
// last: 1 is minimised, 2 maximised, and any other value leaves the window normal.
void Form1::applyPlacement(std::int16_t state, std::int32_t width, std::int32_t height, std::int32_t left,
                           std::int32_t top) {
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    setGeometry(twipsToPixels(left, tx), twipsToPixels(top, ty), twipsToPixels(width, tx),
                twipsToPixels(height, ty));
    // The values read are the normal rectangle until the window is moved or sized.
    normalWidth = width;
    normalHeight = height;
    normalLeft = left;
    normalTop = top;
    doSize(true);
    if (state == 1)
        setWindowState(Qt::WindowMinimized);
    else if (state == 2)
        setWindowState(Qt::WindowMaximized);
}

// Keeps the normal rectangle and the last state that was not minimised. A minimised window changes
// nothing, so lastWindowState still tells restoreFromMinimised where to go back to. A maximised or
// full-screen window records only state 2, which leaves the normal rectangle as the size to
// restore.
void Form1::doSize(bool) {
    guarded(s_.log, "doSize", [&] {
        if (isMinimized()) return;
        lastWindowState = isMaximized() || isFullScreen() ? 2 : 0;
        if (lastWindowState != 0) return;
        const QRect g = geometry();
        const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
        // The previous twips value goes in along with the new pixel count, since whole pixels
        // cannot carry every twips value: 11000 twips are 733.33 pixels at 15.
        normalHeight = pixelsToTwips(g.height(), normalHeight, ty);
        normalWidth = pixelsToTwips(g.width(), normalWidth, tx);
        normalLeft = pixelsToTwips(g.x(), normalLeft, tx);
        normalTop = pixelsToTwips(g.y(), normalTop, ty);
    });
}

void Form1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    doSize(true);
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The panes get their saved heights once the window has its real size.
    if (!panesSized_) silently([&] { sizeSplittersFromBars(); });
    // Set even when the sizing failed. Later shows, such as after hiding the window, therefore
    // keep the positions the user has dragged to.
    panesSized_ = true;
}

void Form1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Maximising and restoring arrive here as a state change; the check keeps other change events,
    // such as a new font or title, from reaching doSize.
    if (event->type() == QEvent::WindowStateChange) doSize(true);
}

void Form1::restoreFromMinimised() {
    if (!isMinimized()) return;
    setWindowState(lastWindowState == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

// Picks the wording by what would be lost, the most serious first: unwritten history outranks
// everything else. A disabled compose box is read as a transfer in progress, and the link then
// tells whether that is a file or a message.
std::string Form1::exitQuestion() const {
    if (!history_.pending.empty())
        return "You have message history data waiting to be written to file. Are you sure you want to exit? "
               "(History data will be lost)";
    if (Text1->isEnabled()) return "Are you sure you want to exit?";
    if (s_.link.fileTransferRunning())
        return "Are you sure you want to exit? (Current file will be cancelled)";
    return "Are you sure you want to exit? (Current message will be cancelled)";
}

// unloadMode is 0 for a close that came from the window system and 1 for one made by code. cancel
// is only ever raised here, so the caller has to pass it in as false. A hidden window closes
// without a question.
void Form1::confirmExit(bool& cancel, int unloadMode) {
    bool ask = true;
    // This is read before the window is restored. A minimised window still counts as visible in
    // Qt, so the question is asked for it too, and restoring it brings the window up behind the
    // dialog.
    silently([&] { ask = isVisible() && (unloadMode == 0 || unloadMode == 1); });
    silently([&] { restoreFromMinimised(); });
    if (!ask) return;
    std::string question;
    silently([&] { question = exitQuestion(); });
    // Starting from no means that a dialog which fails to give an answer keeps the program open.
    bool yes = false;
    asking_ = true;
    silently([&] { yes = s_.dialogs.askYesNo(question, true, false); });
    // If this flag stayed set, closeEvent would ignore each later attempt to close the window.
    asking_ = false;
    if (!yes) cancel = true;
}

void Form1::closeEvent(QCloseEvent* event) {
    // Form1_Unload sets this flag and does not clear it, so a close arriving during or after
    // shutdown is accepted without running the steps twice.
    if (unloading_) {
        event->accept();
        return;
    }
    if (asking_) {  // a second close while the question is open
        event->ignore();
        return;
    }
    bool cancel = false;
    // spontaneous() is true for events from the window system, such as the title bar's close
    // button, and false for a call of close(), as from the Exit menu.
    confirmExit(cancel, event->spontaneous() ? 0 : 1);
    if (cancel) {
        event->ignore();
        return;
    }
    event->accept();
    Form1_Unload();
}

// The steps run in a fixed order: the timers stop first so that no tick meets half-closed parts,
// settings are saved while the window still has its geometry, and the stop line is logged after
// the other windows are gone. Each step is guarded by itself, so a failed save does not keep ports
// or windows open.
void Form1::Form1_Unload() {
    unloading_ = true;
    auto step = [this](auto&& fn) { guarded(s_.log, "Form1_Unload", fn); };
    bool waitCursor = false;
    step([&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor = true;
    });
    step([&] {
        Timer1->stop();
        Timer2->stop();
    });
    silently([&] { closeMap(); });
    step([&] {
        log("Saving Settings...");
        std::int16_t state = 0;
        if (isMaximized() || isFullScreen())
            state = 2;
        else if (isMinimized())
            state = 1;
        // A plain move does not pass through doSize, so left and top are read afresh here. When
        // the window is maximised or minimised its geometry is not the normal one, and the stored
        // values are kept.
        if (state == 0) {
            const QRect g = geometry();
            normalLeft = pixelsToTwips(g.x(), normalLeft, twipsPerPixelX());
            normalTop = pixelsToTwips(g.y(), normalTop, twipsPerPixelY());
        }
        SettingsIO& io = s_.settingsIO;
        // The keys and the meaning of the state match what Form1_Load reads. A window closed while
        // maximised saves state 2 with its normal size, so the next start opens maximised and can
        // still be restored to that size.
        io.WriteSetting(kWindow, "FormState", std::to_string(state));
        io.WriteSetting(kWindow, "FormWidth", std::to_string(normalWidth));
        io.WriteSetting(kWindow, "FormHeight", std::to_string(normalHeight));
        io.WriteSetting(kWindow, "FormLeft", std::to_string(normalLeft));
        io.WriteSetting(kWindow, "FormTop", std::to_string(normalTop));
        io.WriteSetting(kWindow, "BarPosY", singleText(barPosY));
        io.WriteSetting(kWindow, "BarPosY2", singleText(barPosY2));
        io.WriteSetting(kWindow, "BarPosX", singleText(barPosX));
        io.WriteSetting(kWindow, "BarPosX2", singleText(barPosX2));
    });
    step([&] {
        log("Unloading Winsocks...");
        if (closeSockets) closeSockets();
    });
    step([&] {
        for (SerialPort* port : {serComm1, serComm2, serComm3, serComm4, serComm5})
            if (port && port->CommIsOpen()) port->CommClose();
    });
    step([&] {
        log("Unloading Forms...");
        // Every other window, the most recently made first; closing one may delete others.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            windows.append(w);
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            // A QPointer turns null when its widget is destroyed, so a window deleted by an
            // earlier close is skipped instead of being touched.
            QWidget* w = *it;
            if (!w || w == this) continue;
            const Qt::WindowType type = w->windowType();
            if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) continue;
            w->close();
        }
    });
    step([&] { removeHook(); });
    step([&] { log(std::string("<STOP> ") + kAppTitle + " stopped"); });
    // Override cursors form a stack. Restoring without having pushed one would remove a cursor set
    // by someone else.
    if (waitCursor) QApplication::restoreOverrideCursor();
    // Comes last because the application ends its event loop from this callback.
    if (onUnloaded) onUnloaded();
}

// ---- menus and toolbar ----------------------------------------------------------------------------------

QAction* Form1::toolbarButton(int index) const {
    return index >= 1 && index <= 7 ? buttons_[index] : nullptr;
}

// The cases follow the button numbers from buildToolbar. Number 2 is the separator, which has no
// click connection.
void Form1::Toolbar_Click(int index) {
    guarded(s_.log, "Toolbar_Click", [&] {
        switch (index) {
            case 1:
                Emergency();
                break;
            case 3:
                zoomTo();
                break;
            case 4:
                Follow();
                break;
            case 5:
                zoomOut();
                break;
            case 6:
                zoomIn();
                break;
            case 7:
                viewHistory();
                break;
            default:
                break;
        }
    });
}

void Form1::viewHistory() {
    const std::string& path = s_.settings.msgFile;
    bool exists = true;  // when the test itself fails, the editor is started all the same
    silently([&] {
        std::error_code ec;
        // With an error code this call does not throw. A missing file gives false with ec clear,
        // so only a definite absence leads to the warning; an unreadable folder, for example, sets
        // ec and leaves exists true.
        const bool found = std::filesystem::exists(std::filesystem::path(path), ec);
        if (!ec) exists = found;
    });
    if (!exists) {
        log("<WARNING> Could not find message history file '" + path + "'");
        return;
    }
    // The desktop's handler for the file, started without a shell: the path is one argument, whatever it
    // holds.
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    // The result tells only whether xdg-open itself could be started. If it finds no program for
    // the file, that is not noticed here.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {file}))
        log("<ERROR> Could not load notepad.exe");
}

// Sends nothing itself: it calls resetProbeDelays, when one has been set, and leaves the sending
// to whatever those delays hold back.
void Form1::resendNow() {
    silently([&] {
        if (resetProbeDelays) resetProbeDelays();
    });
}

// Stand-ins: the dialogs, the emergency, the map commands and Send File are built with their own parts.
void Form1::openOptions() {}
void Form1::openReporting() {}
void Form1::showAbout() {}
void Form1::mnuFileSend_Click() {}
void Form1::Emergency() {}
void Form1::zoomIn() {}
void Form1::zoomOut() {}
void Form1::zoomTo() {}
void Form1::Follow() {}

// ---- parts of other subsystems --------------------------------------------------------------------------

void Form1::updateStatus(bool) {
    // Stand-in until the status list lands: nothing to redraw.
}

void Form1::initMap() {
    // Stand-in until the moving map lands: the map stays unloaded, its commands hidden.
    mapLoaded = false;
    update();
}

void Form1::updateMap() {
    update();
}

void Form1::closeMap() {
    // Stand-in until the moving map lands: there is no map to close.
}

void Form1::InitHook() {
    // Stand-in until the panic hot key lands: no key is registered.
}

void Form1::removeHook() {
    // Stand-in until the panic hot key lands: nothing to remove.
}

}  // namespace tarvik
