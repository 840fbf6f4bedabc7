#pragma once

#include <QAbstractScrollArea>
#include <QStaticText>
#include <deque>
#include <functional>

#include "core/eventlog.h"

namespace tarvik {

// The event-log list box (List1 of the main window): lines of plain UTF-8 text, all of one height, index 0
// the oldest, at most one line selected; the vertical scroll bar counts whole lines (its value is the first
// line in view). Each line's text is laid out once, when it is added, and a repaint draws only the lines in
// view from those layouts: a new line costs one text layout and one repaint of the visible lines, however
// many lines the list holds (a general item view lays out every row again and shapes every visible row's
// text again on each insertion).
class LogListWidget : public QAbstractScrollArea, public LogListView {
    Q_OBJECT
public:
    explicit LogListWidget(QWidget* parent = nullptr);

    int count() const override { return static_cast<int>(lines_.size()); }
    void addLine(const std::string& line) override;
    void removeFirst() override;
    int selectedIndex() const override { return selected_; }
    void select(int index) override;
    void clearSelection() override;
    int topIndex() const override;
    void setTopIndex(int index) override;
    void repaint() override;

    // The list box as the window, the user and the tests see it.
    QString text(int row) const;
    int currentRow() const { return current_; }  // the line with the focus frame; -1 when none
    void setCurrentRow(int row);                 // makes it current and selected, and scrolls it into view
    void clear();
    QRect visualRect(int row) const;  // where the line is drawn in the viewport (above or below it when out of view)
    int rowAt(int y) const;           // the line at a height of the viewport, -1 below the last line
    int lineHeight() const { return lineHeight_; }

    // Whether the last line is in view, and scrolling it into view: the window keeps the newest event in
    // view across a resize of the list.
    bool showsLast() const;
    void showLast();

    std::function<void()> onFocusIn;
    std::function<void()> onFocusOut;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Line {
        QString text;
        QStaticText shown;  // laid out in the list's font
        int width = 0;      // of the text, in pixels
    };

    void prepare(Line& line) const;
    void measure();  // line height, margins and every line's layout for the current font and style
    void updateScrollBars();
    void scrollIntoView(int row);
    int rowsInView() const;  // whole lines the viewport shows, at least 1
    void pick(int row);      // the user's choice of a line: current and selected

    std::deque<Line> lines_;
    int current_ = -1;
    int selected_ = -1;
    int widest_ = 0;
    int lineHeight_ = 1;
    int textMargin_ = 0;
};

}  // namespace tarvik
