#include "ui/mainwindow/composebox.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include "ui/mainwindow/textcodec.h"

namespace tarvik {
namespace {

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

}  // namespace

int encodedLength(const QString& text) {
    int n = 0;
    for (QChar c : text)
        n += isLineBreak(c) ? 2 : 1;
    return n;
}

ComposeBox::ComposeBox(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("Text1"));
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The box is disabled while a message is in flight and then reads "Sending: ...": it keeps the colours
    // of the open box, which a driver reads at a glance, instead of the toolkit's grey on grey.
    QPalette p = palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::Base})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    setPalette(p);
}

QString ComposeBox::text() const {
    // The raw text keeps no-break spaces; blocks are joined by the paragraph separator.
    QString t = document()->toRawText();
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    t.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return t;
}

void ComposeBox::setText(const QString& text) {
    setPlainText(text);
}

std::string ComposeBox::bytes() const {
    std::string out;
    for (QChar c : text()) {
        if (isLineBreak(c)) {
            out += "\r\n";
            continue;
        }
        const int b = c.isSurrogate() ? -1 : unicodeToCp1252(c.unicode());
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

QString ComposeBox::fitting(const QString& typed) const {
    const QString selected = textCursor().selectedText();
    int room = kMaxLength - (encodedLength(text()) - encodedLength(selected));
    QString out;
    for (QChar c : typed) {
        if (c == QLatin1Char('\r')) continue;  // CR LF arrives from the clipboard as one line break
        if (!isLineBreak(c) && !cp1252Encodable(c)) continue;
        const int len = isLineBreak(c) ? 2 : 1;
        if (len > room) break;
        room -= len;
        out += isLineBreak(c) ? QLatin1Char('\n') : c;
    }
    return out;
}

void ComposeBox::insertTyped(const QString& typed) {
    const QString fit = fitting(typed);
    if (fit.isEmpty()) return;
    insertPlainText(fit);
    ensureCursorVisible();  // the box is two lines high: keep the line being typed in view
}

void ComposeBox::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        if (e->modifiers() & Qt::ControlModifier)
            insertTyped(QStringLiteral("\n"));  // Ctrl+Enter breaks the line
        else if (onEnter)
            onEnter();
        return;
    }
    const QString t = e->text();
    if (!t.isEmpty() && t.at(0).isPrint()) {
        e->accept();
        insertTyped(t);
        return;
    }
    QPlainTextEdit::keyPressEvent(e);  // editing and moving keys, shortcuts
}

void ComposeBox::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText()) insertTyped(source->text());
}

void ComposeBox::inputMethodEvent(QInputMethodEvent* e) {
    const QString commit = e->commitString();
    if (commit.isEmpty()) {
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    QInputMethodEvent filtered(e->preeditString(), e->attributes());
    filtered.setCommitString(fitting(commit), e->replacementStart(), e->replacementLength());
    QPlainTextEdit::inputMethodEvent(&filtered);
}

}  // namespace tarvik
