#include "ui/mainwindow/messageview.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "ui/mainwindow/steadyscrollbar.h"

namespace tarvik {
namespace {

constexpr int kLinesKeepingGlyphs = 4;

}  // namespace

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
    // Glyphs of an earlier turn that no repaint has drawn (a hidden view) are not kept for later.
    if (!drawnSinceTurn_) releaseGlyphs(0);
    drawnSinceTurn_ = false;
    // The cursor follows the text its block had when the turn began, however many old lines were trimmed.
    for (QTextBlock b = turnEdit_.block(); b.isValid(); b = b.next())
        b.layout()->setCacheEnabled(true);
    if (!keepsGlyphs_ || turnEdit_.position() < glyphsFrom_.position()) glyphsFrom_ = turnEdit_;
    keepsGlyphs_ = true;
    turnEdit_.endEditBlock();
    turnEdit_ = QTextCursor();
    moveCursor(QTextCursor::End);
}

void MessageView::paintEvent(QPaintEvent* e) {
    QTextEdit::paintEvent(e);
    drawnSinceTurn_ = true;
    // The last lines keep theirs: the next turn's repaint starts with the line above its messages.
    releaseGlyphs(kLinesKeepingGlyphs);
}

void MessageView::releaseGlyphs(int keepLast) {
    if (!keepsGlyphs_) return;
    const int last = document()->blockCount() - 1 - keepLast;
    if (glyphsFrom_.blockNumber() > last) return;
    // A layout without its cache frees its glyphs at the end of a draw: one that draws none of its lines.
    if (nowhere_.isNull()) nowhere_ = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);  // keeps its engine
    QPainter p(&nowhere_);
    const QRectF aboveEverything(0, -2, 1, 1);  // blocks lie at y >= 0
    QTextBlock b = glyphsFrom_.block();
    for (; b.isValid() && b.blockNumber() <= last; b = b.next()) {
        QTextLayout* layout = b.layout();
        if (!layout->cacheEnabled()) continue;
        layout->setCacheEnabled(false);
        layout->draw(&p, QPointF(), {}, aboveEverything);
    }
    keepsGlyphs_ = b.isValid();
    glyphsFrom_ = keepsGlyphs_ ? QTextCursor(b) : QTextCursor();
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
