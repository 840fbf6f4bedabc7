#include "ui/mainwindow/messageview.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "ui/mainwindow/steadyscrollbar.h"

namespace tarvik {

MessageView::MessageView(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("RichTextBox1"));
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new SteadyScrollBar(Qt::Horizontal));
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    // Nothing in the view is ever undone: without an undo stack every message and every trimmed old line
    // would stay in memory for the whole run.
    document()->setUndoRedoEnabled(false);
    // The texts are black and red on white, whatever the desktop's colours.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
}

void MessageView::beginTurnEdit() {
    if (turnOpen_) return;
    turnOpen_ = true;
    turnEdit_ = QTextCursor(document()->lastBlock());
    turnEdit_.beginEditBlock();
    QMetaObject::invokeMethod(this, &MessageView::endTurnEdit, Qt::QueuedConnection);
}

void MessageView::endTurnEdit() {
    if (!turnOpen_) return;
    turnOpen_ = false;
    // The cursor follows the text its block had when the turn began, however many old lines were trimmed.
    for (QTextBlock b = turnEdit_.block(); b.isValid(); b = b.next())
        b.layout()->setCacheEnabled(true);
    turnEdit_.endEditBlock();
    turnEdit_ = QTextCursor();
    moveCursor(QTextCursor::End);
}

void MessageView::resizeEvent(QResizeEvent* e) {
    endTurnEdit();
    QTextEdit::resizeEvent(e);
}

bool MessageView::showsEnd() {
    endTurnEdit();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    return viewport()->rect().contains(cursorRect(end));
}

void MessageView::showEnd() {
    endTurnEdit();
    // After a change of width the text is laid out again in steps; lay it out to its end first, so that
    // the scroll range is the whole text's.
    document()->documentLayout()->blockBoundingRect(document()->lastBlock());
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void MessageView::keyPressEvent(QKeyEvent* e) {
    const QString typed = e->text();
    if (typed.isEmpty() || e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll)) {
        QTextEdit::keyPressEvent(e);
        return;
    }
    e->accept();
    if (onKeyPress) onKeyPress(typed);
}

void MessageView::focusOutEvent(QFocusEvent* e) {
    QTextEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason) return;  // its context menu still needs the selection
    // Leaving the view puts its caret back at the end, where the next message goes.
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
}

}  // namespace tarvik
