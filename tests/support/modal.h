#pragma once

// Driving modal windows from inside their own event loop: the action runs once the next modal window is
// shown and active.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace tarvik::test {

inline void whenModalShown(std::function<void(QDialog*)> action, QDialog* not_this = nullptr) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action, not_this] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || box == not_this || !box->isVisible() || !box->isActiveWindow()) return;
        poll->stop();
        poll->deleteLater();
        action(box);
    });
    poll->start(5);
}

}  // namespace tarvik::test
