#pragma once

#include <QListWidget>
#include <functional>

#include "core/eventlog.h"

namespace tarvik {

// The event-log list box (List1 of the main window). Log lines are UTF-8 text shown as plain text.
class LogListWidget : public QListWidget, public LogListView {
    Q_OBJECT
public:
    explicit LogListWidget(QWidget* parent = nullptr);

    int count() const override { return QListWidget::count(); }
    void addLine(const std::string& line) override;
    void removeFirst() override;
    int selectedIndex() const override;
    void select(int index) override;
    void clearSelection() override;
    int topIndex() const override;
    void setTopIndex(int index) override;
    void repaint() override;

    // Whether the last line is in view, and scrolling it into view: the window keeps the newest event in
    // view across a resize of the list.
    bool showsLast() const;
    void showLast();

    std::function<void()> onFocusIn;
    std::function<void()> onFocusOut;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

}  // namespace tarvik
