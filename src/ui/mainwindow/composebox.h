#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <string>

namespace tarvik {

// The compose box (Text1): a multi-line box for at most 255 bytes of Windows-1252 text, a line break
// counting as CR LF. The user can put in only characters the code has, so what the box shows is what is
// sent. Enter does not break the line: it runs `onEnter`.
class ComposeBox : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 255;

    explicit ComposeBox(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);  // the program's own text: not limited

    // The text as Windows-1252 bytes, line breaks as CR LF.
    std::string bytes() const;

    // Inserts text typed by the user at the caret: characters the code lacks are dropped, and what does not
    // fit the length limit is cut off. The line with the caret is scrolled into view.
    void insertTyped(const QString& text);

    // The text of the typed message in flight, as queued; empty while a file is in flight.
    std::string Tag;

    std::function<void()> onEnter;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    QString fitting(const QString& typed) const;
};

// The length of a text in bytes as it is sent (a line break counts two).
int encodedLength(const QString& text);

}  // namespace tarvik
