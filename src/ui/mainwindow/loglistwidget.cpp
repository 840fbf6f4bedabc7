#include "ui/mainwindow/loglistwidget.h"

#include <QScrollBar>

#include "platform/logcategory.h"

namespace tarvik {

LogListWidget::LogListWidget(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("List1"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setUniformItemSizes(true);
}

void LogListWidget::addLine(const std::string& line) {
    QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    qCInfo(lcEventLog).noquote() << text;
    addItem(text);
}

void LogListWidget::removeFirst() {
    delete takeItem(0);
}

int LogListWidget::selectedIndex() const {
    const QList<QListWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : row(items.first());
}

void LogListWidget::select(int index) {
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item(index));
}

void LogListWidget::clearSelection() {
    QListWidget::clearSelection();
}

int LogListWidget::topIndex() const {
    return verticalScrollBar()->value();
}

void LogListWidget::setTopIndex(int index) {
    verticalScrollBar()->setValue(index);
}

bool LogListWidget::showsLast() const {
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

void LogListWidget::showLast() {
    scrollToBottom();
}

void LogListWidget::repaint() {
    viewport()->update();
}

void LogListWidget::focusInEvent(QFocusEvent* e) {
    QListWidget::focusInEvent(e);
    if (onFocusIn) onFocusIn();
}

void LogListWidget::focusOutEvent(QFocusEvent* e) {
    QListWidget::focusOutEvent(e);
    if (onFocusOut) onFocusOut();
}

}  // namespace tarvik
