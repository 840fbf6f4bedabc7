#pragma once

#include <QImage>
#include <QTextCursor>
#include <QTextEdit>
#include <functional>

namespace tarvik {

// The message view (RichTextBox1): read-only formatted text. Keystrokes that type characters are handed
// to `onKeyPress` (the main window sends them to the compose box); moving, selecting and copying stay here.
class MessageView : public QTextEdit {
    Q_OBJECT
public:
    explicit MessageView(QWidget* parent = nullptr);

    std::function<void(const QString& typed)> onKeyPress;

    // Whether the end of the text (the newest message) is in view, and scrolling it into view: the window
    // keeps the newest message in view across a resize of the view.
    bool showsEnd();
    void showEnd();

    // Messages added in one turn of the event loop (a frame set carries up to four) are laid out, and the
    // caret put at the end and scrolled into view, once, when the turn ends: the first message of a turn
    // opens an edit of the document that the end of the turn closes. The text is in the document at once.
    // The lines of the turn keep their shaped glyphs until the view has drawn them (Qt's document layout
    // drops them after the layout and shapes a block's text again each time it draws it): the repaint that
    // shows a turn's messages draws them from their layout, without shaping their text a second time. Once
    // drawn, the glyphs go but for the last few lines (a thousand lines of them would take about 1.5 MiB); a
    // later repaint of those lines, after a scroll or an expose, shapes them again as any text view does.
    void beginTurnEdit();
    void endTurnEdit();  // at the end of the turn; earlier when something needs the layout

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void releaseGlyphs(int keepLast);  // of the blocks from `glyphsFrom_` on, but the last `keepLast`

    QTextCursor turnEdit_;  // at the first block the turn changes: the last one before its messages
    bool turnOpen_ = false;
    QTextCursor glyphsFrom_;  // the first block that keeps its glyphs, when `keepsGlyphs_`
    bool keepsGlyphs_ = false;
    bool drawnSinceTurn_ = true;  // the view painted since the last turn ended
    QImage nowhere_;  // what the release draws on
};

}  // namespace tarvik
