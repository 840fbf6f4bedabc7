#include "ui/mainwindow/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QToolBar>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/guard.h"
#include "core/numbers.h"
#include "core/timehelpers.h"
#include "platform/desktopopener.h"
#include "platform/logcategory.h"
#include "platform/windowattention.h"
#include "position/emergency.h"
#include "position/panickey.h"
#include "ui/extras/frmabout.h"
#include "ui/mainwindow/captionbar.h"
#include "ui/mainwindow/composebox.h"
#include "ui/mainwindow/loglistwidget.h"
#include "ui/mainwindow/messageview.h"
#include "ui/mainwindow/splitterbar.h"
#include "ui/mainwindow/statusbar1.h"
#include "ui/mainwindow/timeformat.h"
#include "ui/mainwindow/toolbarimages.h"
#include "ui/mainwindow/waitpointer.h"
#include "ui/mainwindow/windowgeometry.h"
#include "ui/map/mapcontrol.h"
#include "ui/reporting/form3.h"
#include "version.h"

namespace tarvik {
namespace {

constexpr const char* kWindow = "WINDOW";
// A status row's text width in pixels, kept with the row (Form1::updateStatus).
constexpr int kStatusWidthRole = Qt::UserRole + 1;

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

}  // namespace

void PanelLamp::showLit(bool lit) {
    panel_->setPixmap(lit ? lit_ : off_);
    image = lit ? litImage_ : 16;
    ++pictureChanges;
}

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
    rxView_.pictureChanges = txView_.pictureChanges = 0;

    buildMenus();
    buildToolbar();
    buildPanes();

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
    Timer3 = timer("Timer3", 1);
    connect(Timer3, &QTimer::timeout, this, [this] { Timer3_Timer(); });
    connect(Timer7, &QTimer::timeout, this, [this] { timer7(); });
    connect(Timer12, &QTimer::timeout, this, [this] { Timer12_Timer(); });

    flashWindow = [this] { requestAttention(windowHandle()); };

    historyOpener_ = new DesktopOpener(this);
    historyOpener_->failed = [this](const std::string& path, const std::string& how) {
        log("<ERROR> Could not open message history file '" + path + "' (" + historyOpener_->program() +
            ": " + how + ")");
        s_.dialogs.showInfo("Could not open message history file '" + path + "'");
    };
}

Form1::~Form1() {
    // The map control outlives this part of the window: its events must not reach it any more (the focus
    // leaves the control while the window goes).
    if (Map) {
        Map->beforeClick = nullptr;
        Map->validate = nullptr;
        Map->dataProblem = nullptr;
    }
}

double Form1::twipsPerPixelX() const {
    const QScreen* s = screen();
    return s ? 1440.0 / s->logicalDotsPerInchX() : 15.0;
}

double Form1::twipsPerPixelY() const {
    const QScreen* s = screen();
    return s ? 1440.0 / s->logicalDotsPerInchY() : 15.0;
}

const QPixmap& Form1::ImageList2(int index) const {
    return images_[index == 14 ? 0 : index == 15 ? 1 : 2];
}

// ---- controls -------------------------------------------------------------------------------------------

void Form1::buildMenus() {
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
    mnuMapFollow->setCheckable(true);  // shows follow mode; Follow decides the mark
    mnuMap->menuAction()->setVisible(false);  // shown only while a map is loaded

    HelpMenu = menu("HelpMenu", QStringLiteral("&Help"));
    aboutChoice = item(HelpMenu, "aboutChoice", QStringLiteral("&About..."), [this] { showAbout(); });

    mnuMapClick = new QMenu(QStringLiteral("MapClick"), this);
    mnuMapClick->setObjectName(QStringLiteral("mnuMapClick"));
    mnuMapClickRoute = item(mnuMapClick, "mnuMapClickRoute", QStringLiteral("Calculate Route to Here"),
                            [this] { mnuMapClickRoute_Click(); });
    mnuMapClickUpdate = item(mnuMapClick, "mnuMapClickUpdate", QStringLiteral("Recalculate Route"),
                             [this] { mnuMapClickUpdate_Click(); });
    mnuMapClickClear =
        item(mnuMapClick, "mnuMapClickClear", QStringLiteral("Clear Route"), [this] { mnuMapClickClear_Click(); });
}

void Form1::buildToolbar() {
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Toolbar1->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, Toolbar1);

    struct Button {
        const char* caption;
        const char* tip;
    };
    const Button buttons[] = {
        {"Emergency", "Trigger Emergency Reports"},
        {nullptr, nullptr},  // 2: separator
        {"Go To ", "Go to my current location on map"},
        {"Follow", "Follow me on map"},
        {"Zoom Out", "Zoom out on map"},
        {"Zoom In", "Zoom in on map"},
        {"Messages", nullptr},
    };
    // The images are the program's own, drawn: the style's standard icons would first search the desktop's
    // icon theme on disk, which cost more than the rest of the window's construction.
    for (int i = 1; i <= 7; ++i) {
        const Button& b = buttons[i - 1];
        QAction* a;
        if (!b.caption) {
            a = Toolbar1->addSeparator();
        } else {
            a = Toolbar1->addAction(toolbarImage(i), QString::fromLatin1(b.caption));
            a->setToolTip(b.tip ? QString::fromLatin1(b.tip) : QString());
            connect(a, &QAction::triggered, this, [this, i] { Toolbar_Click(i); });
        }
        a->setObjectName(QStringLiteral("Toolbar1_Button%1").arg(i));
        if (i >= 2 && i <= 6) a->setVisible(false);  // map buttons: only while a map is loaded
        if (i == 4) a->setCheckable(true);            // pressed while follow mode is on
        buttons_[i] = a;
    }
}

void Form1::buildPanes() {
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    // The panes are placed by the layout pass (doSize), not by a Qt layout.
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);

    // The bars first, so that every pane lies above them: a pressed bar is stretched under the panes.
    Frame1 = new SplitterBar(Qt::SizeVerCursor, client_, "Frame1");
    Frame2 = new SplitterBar(Qt::SizeHorCursor, client_, "Frame2");
    Frame3 = new SplitterBar(Qt::SizeVerCursor, client_, "Frame3");
    SplitterBar* bars[] = {Frame1, Frame2, Frame3};
    for (int n = 1; n <= 3; ++n) {
        SplitterBar* bar = bars[n - 1];
        bar->onDown = [this, n](Qt::MouseButton b, QPoint at) { frameDown(n, b, at); };
        bar->onMove = [this, n](QPoint at) { frameMove(n, at); };
        bar->onUp = [this, n](Qt::MouseButton, QPoint) { frameUp(n); };
    }

    const QColor lineColours[2] = {Qt::white, QColor(128, 128, 128)};
    for (int i = 0; i < 2; ++i) {
        Line1[i] = new QWidget(client_);
        Line1[i]->setObjectName(QStringLiteral("Line1_%1").arg(i));
        Line1[i]->setAutoFillBackground(true);
        QPalette pal = Line1[i]->palette();
        pal.setColor(QPalette::Window, lineColours[i]);
        Line1[i]->setPalette(pal);
    }

    Picture1 = new CaptionBar(QStringLiteral("Messages"), client_, "Picture1");
    RichTextBox1 = new MessageView(client_);
    Text1 = new ComposeBox(client_);
    // Bold, and already at the size the load gives it (read before the window is made): a box laid out
    // once in a font it never shows would cost that font's whole set-up.
    QFont bold = Text1->font();
    bold.setBold(true);
    if (s_.settings.fontSize > 0) bold.setPointSize(s_.settings.fontSize);
    Text1->setFont(bold);
    Command1 = new QPushButton(QStringLiteral("&Send"), client_);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setEnabled(false);
    Command1->setAutoDefault(false);

    Picture2 = new CaptionBar(QStringLiteral("Status"), client_, "Picture2");
    ListView2 = new QTreeWidget(client_);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setRootIsDecorated(false);
    ListView2->setSelectionMode(QAbstractItemView::SingleSelection);

    List1 = new LogListWidget(client_);

    // Sizes until the first layout pass.
    Text1->resize(twipsToPixels(4000, tx), twipsToPixels(615, ty));
    Command1->resize(twipsToPixels(1095, tx), twipsToPixels(615, ty));

    Text1->onEnter = [this] { SendClick(); };
    connect(Text1, &QPlainTextEdit::textChanged, this, [this] { Text1_Change(); });
    connect(Command1, &QPushButton::clicked, this, [this] { SendClick(); });
    RichTextBox1->onKeyPress = [this](const QString& typed) { RichTextBox1_KeyPress(typed); };
}

// ---- life cycle -----------------------------------------------------------------------------------------

void Form1::Form1_Load() {
    auto step = [this](auto&& fn) { guarded(s_.log, "Form1_Load", fn); };
    step([&] { List1->clear(); });
    step([&] { setWindowTitle(QString::fromLatin1(kAppTitle)); });
    step([&] {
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
    step([&] { p.formWidth = io.GetSettingInt(kWindow, "FormWidth", 11000); });
    step([&] { p.formHeight = io.GetSettingInt(kWindow, "FormHeight", 9000); });
    step([&] { p.formLeft = io.GetSettingInt(kWindow, "FormLeft", 105); });
    step([&] { p.formTop = io.GetSettingInt(kWindow, "FormTop", 105); });
    step([&] { barPosY = io.GetSettingInt(kWindow, "BarPosY", 915); });
    step([&] { barPosY2 = io.GetSettingInt(kWindow, "BarPosY2", 2070); });
    step([&] { barPosX = io.GetSettingInt(kWindow, "BarPosX", 4000); });
    step([&] { barPosX2 = io.GetSettingInt(kWindow, "BarPosX2", 3870); });

    step([&] {
        const QRect screenRect = screen()->geometry();
        clampPlacement(p, screenRect.width() * twipsPerPixelX(), screenRect.height() * twipsPerPixelY());
    });
    step([&] { applyPlacement(p.formState, p.formWidth, p.formHeight, p.formLeft, p.formTop); });

    step([&] {
        QTextCursor c(RichTextBox1->document());
        c.movePosition(QTextCursor::End);
        QTextCharFormat f;
        if (s_.settings.fontSize > 0) f.setFontPointSize(s_.settings.fontSize);
        f.setFontWeight(QFont::Normal);
        c.insertText(QStringLiteral("(") + QString::fromLatin1(kAppTitle) + QStringLiteral(" started at ") +
                         generalDateText(s_.clock.localNow()) + QStringLiteral(")"),
                     f);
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
        ListView2->setColumnHidden(1, true);
        ListView2->setSortingEnabled(false);
    });
    step([&] {
        QFont f = Text1->font();
        if (s_.settings.fontSize > 0) f.setPointSize(s_.settings.fontSize);
        Text1->setFont(f);
    });
    // The keys go to the compose box from the start, so it has the focus (and shows its caret), not the
    // first pane that takes the focus (the read-only message view).
    step([&] { Text1->setFocus(); });
    Timer7->start();
    Timer12->start();
}

void Form1::applyPlacement(std::int16_t state, std::int32_t width, std::int32_t height, std::int32_t left,
                           std::int32_t top) {
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    // The size is the inner area's; the position is the frame's top-left corner (a top-level widget's
    // pos()), so the window manager's title bar lies inside the place saved.
    resize(twipsToPixels(width, tx), twipsToPixels(height, ty));
    move(twipsToPixels(left, tx), twipsToPixels(top, ty));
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

LayoutMetrics Form1::layoutMetrics() {
    // The window's inner area begins below the menu bar, as the toolbar, the panes and the status bar do.
    if (layout()) layout()->activate();
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    const QWidget* menu = menuWidget();
    const int menuBottom = menu && !menu->isHidden() ? menu->geometry().bottom() + 1 : 0;
    LayoutMetrics m;
    m.width = width() * tx;
    m.height = (height() - menuBottom) * ty;
    m.toolbarTop = (Toolbar1->y() - menuBottom) * ty;
    m.toolbarHeight = Toolbar1->isHidden() ? 0 : Toolbar1->height() * ty;
    // The test panel takes a band of its own under the toolbar, so it covers neither the message view nor
    // the map's navigation bar.
    if (Frame4 && !Frame4->isHidden()) m.toolbarHeight += Frame4->height() * ty;
    m.statusBarHeight = statusBar1->isHidden() ? 0 : statusBar1->height() * ty;
    m.px = tx;
    m.py = ty;
    m.s = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) * ty;
    m.sendWidth = 1095;
    m.composeHeight = 615;
    m.mapLoaded = mapLoaded;
    m.mapExists = Map != nullptr;
    return m;
}

// A rectangle of the inner area in twips as the pixels of the pane area (which begins below the toolbar).
// The edges are converted, so panes that meet in twips meet in pixels.
QRect Form1::pixels(const TwipRect& r) const {
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    const QWidget* menu = menuWidget();
    const int menuBottom = menu && !menu->isHidden() ? menu->geometry().bottom() + 1 : 0;
    const int offset = client_->y() - menuBottom;
    auto px = [](double twips, double per) { return static_cast<int>(std::lround(twips / per)); };
    const int x1 = px(double(r.left), tx), x2 = px(double(r.right()), tx);
    const int y1 = px(double(r.top), ty) - offset, y2 = px(double(r.bottom()), ty) - offset;
    return QRect(x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1));
}

void Form1::placeBar(int n, const TwipRect& r) {
    frameRects_[n - 1] = r;
    SplitterBar* bars[] = {Frame1, Frame2, Frame3};
    bars[n - 1]->setGeometry(pixels(r));
}

void Form1::doSize(bool sizeAll) {
    bool minimised = false;
    silently([&] { minimised = isMinimized(); });
    if (minimised) return;
    auto step = [this](auto&& fn) { guarded(s_.log, "doSize", fn); };
    step([&] { lastWindowState = isMaximized() || isFullScreen() ? 2 : 0; });
    step([&] {
        layout_ = layoutPanes(layoutMetrics(), {barPosY, barPosY2, barPosX2});
        applyLayout(sizeAll);
    });
    step([&] {
        if (lastWindowState != 0) return;
        const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
        normalHeight = pixelsToTwips(height(), normalHeight, ty);
        normalWidth = pixelsToTwips(width(), normalWidth, tx);
        // The frame's corner, once the window is on the screen: before, the platform may report a position
        // that does not yet account for the frame, and a value read from the settings would drift.
        if (!isVisible()) return;
        normalLeft = pixelsToTwips(x(), normalLeft, tx);
        normalTop = pixelsToTwips(y(), normalTop, ty);
    });
}

void Form1::applyLayout(bool sizeAll) {
    const PaneLayout& p = layout_;
    const double ty = twipsPerPixelY();
    auto step = [this](auto&& fn) { guarded(s_.log, "doSize", fn); };
    step([&] {
        const QRect grey = pixels({0, p.lineY, p.w, 0});
        Line1[1]->setGeometry(grey.x(), grey.y(), grey.width(), 1);
        const QRect white = pixels({0, p.lineY + std::lround(ty), p.w, 0});
        Line1[0]->setGeometry(white.x(), white.y(), white.width(), 1);
    });
    // The message view and the event log that show their newest lines go on showing them at their new
    // size (without this a smaller view would show older lines, or its first ones while its text is laid
    // out again).
    const bool viewAtEnd = RichTextBox1->showsEnd(), logAtEnd = List1->showsLast();
    step([&] {
        RichTextBox1->setGeometry(pixels(p.richTextBox1));
        if (viewAtEnd) RichTextBox1->showEnd();
    });
    step([&] { Text1->setGeometry(pixels(p.text1)); });
    step([&] { Command1->setGeometry(pixels(p.command1)); });
    step([&] { ListView2->setGeometry(pixels(p.listView2)); });
    step([&] {
        if (Map) Map->setGeometry(pixels(p.map));
    });
    step([&] {
        if (sizeAll) {
            placeBar(1, p.frame1);
            placeBar(2, p.frame2);
            placeBar(3, p.frame3);
        } else {
            TwipRect frame2 = frameRects_[1];
            frame2.top = p.T;
            placeBar(2, frame2);
        }
    });
    step([&] {
        Picture1->setGeometry(pixels(p.picture1));
        Picture2->setGeometry(pixels(p.picture2));
        updatePic(1);
        updatePic(2);
    });
    silently([&] { sizeStatusColumn(); });
    step([&] {
        List1->setGeometry(pixels(p.list1));
        if (logAtEnd) List1->showLast();
    });
}

void Form1::updatePic(std::int16_t num) {
    guarded(s_.log, "UpdatePic", [&] {
        if (num == 1) Picture1->update();
        if (num == 2) Picture2->update();
    });
}

// ---- splitter drags -------------------------------------------------------------------------------------

void Form1::frameDown(int n, Qt::MouseButton button, QPoint at) {
    silently([&] {
        if (button != Qt::LeftButton) return;
        const LayoutMetrics m = layoutMetrics();
        const TwipRect& bar = frameRects_[n - 1];
        if (n == 1) {
            frame1Dragging = true;
            frame1GrabY = static_cast<std::int32_t>(std::lround(at.y() * twipsPerPixelY()));
            placeBar(1, frame1Pressed(m, layout_, bar));
        } else if (n == 2) {
            frame2Dragging = true;
            frame2GrabX = static_cast<std::int32_t>(std::lround(at.x() * twipsPerPixelX()));
            placeBar(2, frame2Pressed(m, bar));
        } else {
            frame3Dragging = true;
            frame3GrabY = static_cast<std::int32_t>(std::lround(at.y() * twipsPerPixelY()));
            placeBar(3, frame3Pressed(m, layout_, bar));
        }
    });
}

void Form1::frameMove(int n, QPoint at) {
    silently([&] {
        const double x = at.x() * twipsPerPixelX(), y = at.y() * twipsPerPixelY();
        if (n == 1 && frame1Dragging) {
            barPosY = frame1MoveBarPosY(layoutMetrics(), layout_, y, frame1GrabY);
        } else if (n == 2 && frame2Dragging) {
            barPosX2 = frame2MoveBarPosX2(x, frame2GrabX);
        } else if (n == 3 && frame3Dragging) {
            barPosY2 = frame3MoveBarPosY2(layoutMetrics(), layout_, y, frame3GrabY);
        } else {
            return;
        }
        doSize(false);
    });
}

void Form1::frameUp(int n) {
    silently([&] {
        if (n == 1) {
            frame1Dragging = false;
            const Frame1Release r = frame1Released(layout_, frameRects_[0], frameRects_[1], frameRects_[2]);
            barPosY = r.barPosY;
            placeBar(2, r.frame2);
            placeBar(3, r.frame3);
            placeBar(1, r.frame1);
        } else if (n == 2) {
            frame2Dragging = false;
            placeBar(2, frame2Released(layout_, frameRects_[1]));
        } else {
            frame3Dragging = false;
            const Frame3Release r = frame3Released(layout_, frameRects_[2]);
            barPosY2 = r.barPosY2;
            placeBar(3, r.frame3);
        }
    });
}

void Form1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    doSize(true);
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The toolbar and the status bar have their real heights once the window is shown.
    doSize(true);
}

void Form1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) doSize(true);
}

void Form1::restoreFromMinimised() {
    if (!isMinimized()) return;
    setWindowState(lastWindowState == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

std::string Form1::exitQuestion() const {
    if (!history_.pending.empty())
        return "You have message history data waiting to be written to file. Are you sure you want to exit? "
               "(History data will be lost)";
    if (Text1->isEnabled()) return "Are you sure you want to exit?";
    if (s_.link.fileTransferRunning())
        return "Are you sure you want to exit? (Current file will be cancelled)";
    return "Are you sure you want to exit? (Current message will be cancelled)";
}

void Form1::confirmExit(bool& cancel, int unloadMode) {
    bool ask = true;
    silently([&] { ask = isVisible() && (unloadMode == 0 || unloadMode == 1); });
    silently([&] { restoreFromMinimised(); });
    if (!ask) return;
    std::string question;
    silently([&] { question = exitQuestion(); });
    bool yes = false;
    asking_ = true;
    silently([&] { yes = s_.dialogs.askYesNo(question, true, false); });
    asking_ = false;
    if (!yes) cancel = true;
}

void Form1::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->accept();
        return;
    }
    if (asking_) {  // a second close while the question is open
        event->ignore();
        return;
    }
    bool cancel = false;
    confirmExit(cancel, closingBySystem_ ? 2 : event->spontaneous() ? 0 : 1);
    if (cancel) {
        event->ignore();
        return;
    }
    event->accept();
    Form1_Unload();
}

void Form1::closeBySystem() {
    closingBySystem_ = true;
    close();
    closingBySystem_ = false;
}

void Form1::Form1_Unload() {
    unloading_ = true;
    auto step = [this](auto&& fn) { guarded(s_.log, "Form1_Unload", fn); };
    bool waitCursor = false;
    step([&] {
        QApplication::setOverrideCursor(waitPointer());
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
        if (state == 0) {
            normalLeft = pixelsToTwips(x(), normalLeft, twipsPerPixelX());
            normalTop = pixelsToTwips(y(), normalTop, twipsPerPixelY());
        }
        SettingsIO& io = s_.settingsIO;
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
            QWidget* w = *it;
            if (!w || w == this) continue;
            const Qt::WindowType type = w->windowType();
            if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) continue;
            w->close();
        }
    });
    step([&] { removeHook(); });
    step([&] { log(std::string("<STOP> ") + kAppTitle + " stopped"); });
    if (waitCursor) QApplication::restoreOverrideCursor();
    if (onUnloaded) onUnloaded();
}

// ---- menus and toolbar ----------------------------------------------------------------------------------

QAction* Form1::toolbarButton(int index) const {
    return index >= 1 && index <= 7 ? buttons_[index] : nullptr;
}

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
        const bool found = std::filesystem::exists(std::filesystem::path(path), ec);
        if (!ec) exists = found;
    });
    if (!exists) {
        log("<WARNING> Could not find message history file '" + path + "'");
        return;
    }
    // The desktop's handler for the file; without one the driver is told, not only the event log.
    if (!historyOpener_->open(path)) {
        log("<ERROR> Could not load " + historyOpener_->program());
        s_.dialogs.showInfo("Could not open message history file '" + path + "'");
    }
}

void Form1::resendNow() {
    silently([&] {
        if (resetProbeDelays) resetProbeDelays();
    });
}

void Form1::Emergency() {
    if (emergencyTrigger) emergencyTrigger->Emergency();
}

// The About box, modal and owned by the main window; a failure is passed over.
void Form1::showAbout() {
    silently([&] {
        frmAbout box(this);
        box.exec();
    });
}

// The Options dialog, which the application builds with the parts its OK re-opens.
void Form1::openOptions() {
    silently([&] {
        if (optionsDialog) optionsDialog();
    });
}

void Form1::applyFontSize(int size) {
    if (size <= 0) return;
    QFont f = Text1->font();
    f.setPointSize(size);
    Text1->setFont(f);
    // Every line already shown takes the size, then the caret goes to the end with nothing selected.
    QTextCursor c(RichTextBox1->document());
    c.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setFontPointSize(size);
    c.mergeCharFormat(format);
    c.clearSelection();
    c.movePosition(QTextCursor::End);
    RichTextBox1->setTextCursor(c);
}

void Form1::openReporting() {
    if (!reporting) return;
    // Made afresh for each opening, so it shows the settings as they are now, and gone when it closes.
    QPointer<Form3> dialog = new Form3(*reporting, this);
    dialog->exec();
    delete dialog.data();
}

// ---- status list ----------------------------------------------------------------------------------------

QTreeWidgetItem* Form1::statusRow(const StatusRow& row) const {
    const QString label = QLatin1String(row.label);
    for (int i = 0; i < ListView2->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListView2->topLevelItem(i);
        if (item->text(0).startsWith(label)) return item;
    }
    return nullptr;
}

StatusChange Form1::setStatusRow(const StatusRow& row, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    QTreeWidgetItem* item = statusRow(row);
    StatusChange change = StatusChange::None;
    if (!item) {
        item = new QTreeWidgetItem(ListView2);
        item->setText(1, QLatin1String(row.key));
        change = StatusChange::Rows;
    } else if (item->text(0) == shown) {
        return StatusChange::None;  // nothing to repaint
    }
    qCInfo(lcStatus).noquote() << shown;
    item->setText(0, shown);  // repaints this row only
    // The text's width is kept with the row, so that a change measures only the row that changed.
    item->setData(0, kStatusWidthRole, ListView2->fontMetrics().horizontalAdvance(shown));
    return change == StatusChange::Rows ? change : StatusChange::Text;
}

StatusChange Form1::removeStatusRow(const StatusRow& row) {
    QTreeWidgetItem* item = statusRow(row);
    if (!item) return StatusChange::None;
    delete item;
    return StatusChange::Rows;
}

void Form1::updateStatus(bool reset) {
    if (!s_.status) return;
    StatusSources& src = *s_.status;
    const Settings& set = s_.settings;
    auto step = [this](auto&& fn) { guarded(s_.log, "updateStatus", fn); };
    auto isOpen = [](SerialPort* port) { return port && port->CommIsOpen(); };
    auto ask = [](const std::function<bool()>& f) { return f && f(); };
    // What the pass changed: nothing (no repaint at all), a row's text (that row repaints itself; the
    // column may need to widen) or the rows themselves (sorted again, the list repainted).
    StatusChange changed = StatusChange::None;
    auto note = [&changed](StatusChange c) {
        if (c > changed) changed = c;
    };

    const std::vector<BearerModule> noBearers;
    const std::vector<BearerModule>& registered = src.registeredBearers ? *src.registeredBearers : noBearers;
    if (reset || src.activeModem != lastActiveShown) {
        step([&] {
            lastActiveShown = src.activeModem;
            std::string text = activeModemText(src.activeModem);
            for (const BearerModule& m : registered)
                if (m.status && m.number == src.activeModem) text = "Active Modem: " + m.status->activeName;
            note(setStatusRow(statusrow::ActiveModem, text));
        });
    }

    // The bearers, each while it is configured.
    struct Bearer {
        const StatusRow& row;
        LinkRecord& link;
        bool active;
        std::function<std::string()> text;
    };
    const Bearer bearers[] = {
        {statusrow::Sat, src.satLink, set.pdtActive, [&] { return satText(src.satLink, isOpen(serComm1)); }},
        {statusrow::Iridium, src.iridiumLink, set.iridiumActive,
         [&] { return iridiumText(src.iridiumLink, isOpen(serComm5)); }},
        {statusrow::Globalstar, src.gsLink, set.gsActive,
         [&] {
             const bool open = isOpen(serComm4);
             const bool cts = open && serComm4->CommCTS();
             const float since = elapsedBetween(src.gsLink.onlineSince, s_.clock.secondsSinceMidnight());
             return globalstarText(src.gsLink, src.gsPpp, open, cts, since);
         }},
        {statusrow::Internet, src.internetLink, set.cdpdActive,
         [&] { return internetText(src.internetLink, ask(src.internetSocketBound)); }},
        {statusrow::RF, src.rfLink, set.rfActive, [&] { return rfText(src.rfLink, isOpen(serComm3)); }},
    };
    for (const Bearer& b : bearers) {
        if (!reset && !b.link.changed) continue;
        step([&] {
            b.link.changed = false;
            if (!b.active)
                note(removeStatusRow(b.row));
            else
                note(setStatusRow(b.row, b.text()));
        });
    }
    // The registered bearers' own rows, in the same way.
    for (const BearerModule& m : registered) {
        if (!m.status || !m.status->link) continue;
        const BearerStatusRow& b = *m.status;
        if (!reset && !b.link->changed) continue;
        step([&] {
            b.link->changed = false;
            if (!(b.configured && b.configured()))
                note(removeStatusRow(b.row));
            else
                note(setStatusRow(b.row, b.text ? b.text() : std::string(b.row.label)));
        });
    }

    if (reset || src.queuedItems != lastQueuedShown) {
        step([&] {
            lastQueuedShown = src.queuedItems;
            note(setStatusRow(statusrow::Buffer, bufferText(src.queuedItems)));
        });
    }

    if (reset || src.currentFix.changed) {
        GpsRowText gps;
        step([&] {
            src.currentFix.changed = false;
            GpsSources in;
            in.emulation = ask(src.gpsEmulationRunning);
            in.gpsActive = set.gpsActive;
            in.gpsUDPActive = set.gpsUDPActive;
            in.pdtActive = set.pdtActive;
            in.serialOpen = isOpen(serComm2);
            in.udpBound = ask(src.gpsSocketBound);
            in.rmcAge = src.rmcAge;
            in.ggaAge = src.ggaAge;
            in.minSats = set.minSats;
            gps = gpsText(in, src.currentFix);
            note(setStatusRow(statusrow::GPS, gps.text));
        });
        const GpsFix& fix = src.currentFix;
        if (gps.receiver) {
            step([&] { note(setStatusRow(statusrow::Speed, speedText(fix, set.unitsKM))); });
            step([&] { note(setStatusRow(statusrow::Altitude, altitudeText(fix, src.ggaAge, set.unitsKM))); });
            step([&] { note(setStatusRow(statusrow::Heading, headingText(fix))); });
        } else {
            step([&] {
                note(removeStatusRow(statusrow::Speed));
                note(removeStatusRow(statusrow::Altitude));
                note(removeStatusRow(statusrow::Heading));
            });
        }
    }

    if (!reset && changed == StatusChange::None) return;
    step([&] {
        // Each row's width was measured when its text was set; a reset measures every row again, since
        // the list's font may have changed since.
        statusTextWidth = 0;
        const QFontMetrics fm = ListView2->fontMetrics();
        for (int i = 0; i < ListView2->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = ListView2->topLevelItem(i);
            const QVariant kept = item->data(0, kStatusWidthRole);
            int width = kept.isValid() ? kept.toInt() : 0;
            if (reset || !kept.isValid()) {
                width = fm.horizontalAdvance(item->text(0));
                item->setData(0, kStatusWidthRole, width);
            }
            statusTextWidth = std::max(statusTextWidth, width);
        }
    });
    silently([&] { sizeStatusColumn(); });
    if (!reset && changed != StatusChange::Rows) return;
    step([&] { ListView2->sortItems(1, Qt::AscendingOrder); });
    step([&] { ListView2->viewport()->update(); });
}

void Form1::sizeStatusColumn() {
    if (ListView2->columnCount() >= 1) ListView2->setColumnWidth(0, statusTextWidth + 12);
}

// ---- parts of other subsystems --------------------------------------------------------------------------

void Form1::InitHook() {
    if (panicHotKey) panicHotKey->InitHook();
}

void Form1::removeHook() {
    if (panicHotKey) panicHotKey->removeHook();
}

}  // namespace tarvik
