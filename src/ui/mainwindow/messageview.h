#pragma once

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
    bool showsEnd() const;
    void showEnd();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

}  // namespace tarvik
