#pragma once

#include <QWidget>

class QLabel;

namespace tarvik {

// The splash form shown while the program starts: a progress text (lblWarning) and a status label
// (Label1) that shows every "<ERROR>" line logged before the main window is visible.
class frmSplash1 : public QWidget {
    Q_OBJECT
public:
    frmSplash1();

    void setProgress(const QString& text);
    void showError(const QString& text);

    QLabel* lblWarning = nullptr;
    QLabel* Label1 = nullptr;
};

}  // namespace tarvik
