#include "ui/dialogs/selectallbox.h"

#include <QFocusEvent>
#include <QMouseEvent>

namespace tarvik {

SelectAllBox::SelectAllBox(QWidget* parent) : QLineEdit(parent) {}

void SelectAllBox::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // The toolkit gives the focus before it delivers the press that caused it, so the press mark alone
    // cannot tell a click; the focus reason does. A context menu closing hands the focus back with the
    // popup reason: that is no new entry either.
    const Qt::FocusReason r = e->reason();
    if (pressMark_ || r == Qt::MouseFocusReason || r == Qt::PopupFocusReason) return;
    selectAll();
}

void SelectAllBox::mousePressEvent(QMouseEvent* e) {
    pressMark_ = true;
    QLineEdit::mousePressEvent(e);
}

void SelectAllBox::mouseReleaseEvent(QMouseEvent* e) {
    pressMark_ = false;
    QLineEdit::mouseReleaseEvent(e);
}

SelectAllBox* makePasswordBox(QWidget* parent) {
    auto* box = new SelectAllBox(parent);
    box->setEchoMode(QLineEdit::Password);
    // The forms mask with "*" rather than the style's bullet.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return box;
}

}  // namespace tarvik
