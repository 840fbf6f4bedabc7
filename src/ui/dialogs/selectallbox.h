#pragma once

#include <QLineEdit>

namespace tarvik {

// A text box of the dialogs: entered from the keyboard (Tab, Shift+Tab, a dialog opening on it, the
// dialog's own move of the focus after a failed check) it selects its whole text, so that typing replaces
// the old value at once; a mouse click places the caret as in any text box. The main window's boxes are
// plain QLineEdit/QTextEdit and do not behave so.
class SelectAllBox : public QLineEdit {
    Q_OBJECT
public:
    explicit SelectAllBox(QWidget* parent = nullptr);

    // True from a mouse button's press on the box until its release.
    bool mousePressed() const { return pressMark_; }

protected:
    void focusInEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool pressMark_ = false;
};

// A masked select-all box for a password: every character shows as "*"; copying out is refused (the
// toolkit's password mode).
SelectAllBox* makePasswordBox(QWidget* parent);

}  // namespace tarvik
