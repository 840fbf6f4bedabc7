/*
 * Draws a scrolling list of one-line texts itself instead of using an item view. Each line is laid
 * out when it is added, and again when the font or style changes, and is painted from that stored
 * layout. The vertical scroll bar counts rows and the horizontal one pixels; painting and hit
 * testing both work from their values, so the ranges are recomputed whenever the lines or the size
 * change. The current row (focus frame, keyboard position) and the selected row (highlight) are
 * kept apart, with -1 for none. Keys and mouse set them through pick().
 */
#include "ui/mainwindow/loglistwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>
#include <QtMath>
#include <algorithm>

#include "platform/logcategory.h"
#include "ui/mainwindow/steadyscrollbar.h"

namespace tarvik {

LogListWidget::LogListWidget(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("List1"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Event log"));
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new SteadyScrollBar(Qt::Horizontal));
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    measure();
}

// Stores the line's layout in the widget's present font, so it must run again after a font change,
// as measure() does. Plain text keeps markup in a log line from being interpreted, and the width
// is rounded up to whole pixels.
void LogListWidget::prepare(Line& line) const {
    line.shown.setText(line.text);
    line.shown.setTextFormat(Qt::PlainText);
    line.shown.prepare(QTransform(), font());
    line.width = qCeil(line.shown.size().width());
}

void LogListWidget::measure() {
    // The height and text margin the style gives an item of a list view in this font, so that the list
    // looks like any other list box of the desktop.
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.font = font();
    option.fontMetrics = fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Xg");
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // At least 1, because rowAt(), rowsInView() and paintEvent() divide by the line height.
    lineHeight_ = std::max(1, style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height());
    textMargin_ = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    widest_ = 0;
    for (Line& line : lines_) {
        prepare(line);
        widest_ = std::max(widest_, line.width);
    }
    updateScrollBars();
    viewport()->update();
}

// Appends without scrolling; a caller that wants to follow the end calls showLast() afterwards.
// The bytes are read as UTF-8, and the text also goes to the lcEventLog logging category.
void LogListWidget::addLine(const std::string& line) {
    Line added;
    added.text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    qCInfo(lcEventLog).noquote() << added.text;
    prepare(added);
    widest_ = std::max(widest_, added.width);
    lines_.push_back(std::move(added));
    updateScrollBars();
    viewport()->update();
}

void LogListWidget::removeFirst() {
    if (lines_.empty()) return;
    const int width = lines_.front().width;
    lines_.pop_front();
    // A removed current line passes the focus frame to the line that takes its place; a removed selected
    // line leaves nothing selected.
    if (current_ > 0 || (current_ == 0 && lines_.empty())) --current_;
    if (selected_ >= 0) --selected_;
    // Only the loss of a line as wide as the widest can shrink the maximum, so the scan over all
    // lines is skipped otherwise.
    if (width == widest_) {
        widest_ = 0;
        for (const Line& l : lines_)
            widest_ = std::max(widest_, l.width);
    }
    updateScrollBars();
    viewport()->update();
}

void LogListWidget::select(int index) {
    setCurrentRow(index);
}

// A row outside the list clears both the current and the selected row and leaves the scroll
// position alone.
void LogListWidget::setCurrentRow(int row) {
    if (row < 0 || row >= count()) {
        current_ = selected_ = -1;
    } else {
        current_ = selected_ = row;
        scrollIntoView(row);
    }
    viewport()->update();
}

// The current row stays, so the focus frame and the starting point for the arrow keys are kept.
void LogListWidget::clearSelection() {
    if (selected_ < 0) return;
    selected_ = -1;
    viewport()->update();
}

int LogListWidget::topIndex() const {
    return verticalScrollBar()->value();
}

void LogListWidget::setTopIndex(int index) {
    verticalScrollBar()->setValue(index);
}

void LogListWidget::repaint() {
    viewport()->update();
}

QString LogListWidget::text(int row) const {
    return row >= 0 && row < count() ? lines_[static_cast<std::size_t>(row)].text : QString();
}

void LogListWidget::clear() {
    lines_.clear();
    current_ = selected_ = -1;
    widest_ = 0;
    updateScrollBars();
    viewport()->update();
}

QRect LogListWidget::visualRect(int row) const {
    const int width = std::max(widest_ + 2 * textMargin_, viewport()->width());
    return {-horizontalScrollBar()->value(), (row - topIndex()) * lineHeight_, width, lineHeight_};
}

int LogListWidget::rowAt(int y) const {
    // Needed because integer division rounds towards zero: y = -5 would otherwise count as the top
    // row.
    if (y < 0) return -1;
    const int row = topIndex() + y / lineHeight_;
    return row < count() ? row : -1;
}

// Ask this before adding a line, since adding moves the maximum. With 100 lines and 10 rows in
// view the maximum is 90; after one more line it is 91, and a view still at 90 no longer counts as
// showing the last.
bool LogListWidget::showsLast() const {
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

void LogListWidget::showLast() {
    updateScrollBars();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Counts whole rows only: 100 pixels at 18 per line give 5, not 6. The scroll range built on this
// lets the last line come fully into view.
int LogListWidget::rowsInView() const {
    return std::max(1, viewport()->height() / lineHeight_);
}

void LogListWidget::updateScrollBars() {
    QScrollBar* v = verticalScrollBar();
    const int rows = rowsInView();
    v->setRange(0, std::max(0, count() - rows));
    v->setPageStep(rows);
    QScrollBar* h = horizontalScrollBar();
    const int width = viewport()->width();
    h->setRange(0, std::max(0, widest_ + 2 * textMargin_ - width));
    h->setPageStep(width);
    h->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
}

// Scrolls no further than needed. With 10 rows in view and row 0 on top, row 30 puts row 21 on top
// and itself at the bottom.
void LogListWidget::scrollIntoView(int row) {
    const int top = topIndex(), rows = rowsInView();
    if (row < top)
        setTopIndex(row);
    else if (row >= top + rows)
        setTopIndex(row - rows + 1);
}

void LogListWidget::pick(int row) {
    if (row < 0) {
        clearSelection();
        return;
    }
    // Both must match: after clearSelection() or removeFirst() a row can be current without being
    // selected, and picking it must select it again.
    if (row == current_ && row == selected_) return;
    setCurrentRow(row);
}

void LogListWidget::paintEvent(QPaintEvent* e) {
    if (lines_.empty()) return;
    QPainter p(viewport());
    const QPalette::ColorGroup group = !isEnabled()        ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    const QRect area = e->rect();
    const int top = topIndex();
    // Only rows touching the area to repaint are drawn, including one cut off at the bottom edge.
    const int first = top + std::max(0, area.top()) / lineHeight_;
    const int last = std::min(count() - 1, top + std::max(0, area.bottom()) / lineHeight_);
    const int textTop = (lineHeight_ - fontMetrics().height()) / 2;
    for (int row = first; row <= last; ++row) {
        const QRect r = visualRect(row);
        const bool selected = row == selected_;
        if (selected) p.fillRect(r, palette().brush(group, QPalette::Highlight));
        p.setPen(palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        p.drawStaticText(r.left() + textMargin_, r.top() + textTop, lines_[static_cast<std::size_t>(row)].shown);
        if (row == current_ && hasFocus()) {
            QStyleOptionFocusRect frame;
            frame.initFrom(this);
            frame.rect = r;
            frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
            frame.backgroundColor = palette().color(group, selected ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &p, this);
        }
    }
}

void LogListWidget::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

// The offsets are ignored: a vertical step is a row, not a pixel, and paintEvent() takes every
// position from the scroll bars.
void LogListWidget::scrollContentsBy(int, int) {
    viewport()->update();
}

void LogListWidget::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy)) {
        // Copies the current line, even when it is not selected.
        if (current_ >= 0) QApplication::clipboard()->setText(text(current_));
        return;
    }
    if (lines_.empty()) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    const int rows = rowsInView(), last = count() - 1;
    // Without a current row, Up and Down both go to row 0, while the page keys count from row 0.
    const int from = current_ < 0 ? 0 : current_;
    int to = -1;
    switch (e->key()) {
        case Qt::Key_Up:
            to = current_ < 0 ? 0 : std::max(0, from - 1);
            break;
        case Qt::Key_Down:
            to = current_ < 0 ? 0 : std::min(last, from + 1);
            break;
        case Qt::Key_PageUp:
            to = std::max(0, from - rows);
            break;
        case Qt::Key_PageDown:
            to = std::min(last, from + rows);
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = last;
            break;
        default:
            QAbstractScrollArea::keyPressEvent(e);
            return;
    }
    e->accept();
    pick(to);
}

void LogListWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) pick(rowAt(e->position().toPoint().y()));
    e->accept();
}

void LogListWidget::mouseMoveEvent(QMouseEvent* e) {
    // Dragging with the button held moves the selection along, as in any list box.
    if (e->buttons() & Qt::LeftButton) {
        // A pointer dragged outside the view counts as being on its nearest edge. Over the blank
        // space below the last line nothing changes, whereas a click there clears the selection.
        const int y = std::clamp(e->position().toPoint().y(), 0, std::max(0, viewport()->height() - 1));
        const int row = rowAt(y);
        if (row >= 0) pick(row);
    }
    e->accept();
}

void LogListWidget::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();  // the focus frame
    if (onFocusIn) onFocusIn();
}

void LogListWidget::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
    if (onFocusOut) onFocusOut();
}

void LogListWidget::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    // Either change makes the line height, the margin and the stored layouts stale, and measure()
    // renews them all.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) measure();
}

}  // namespace tarvik
