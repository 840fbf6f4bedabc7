#pragma once

#include <QWidget>

class QLabel;

namespace tarvik {

// The splash shown while the program starts: the logo, the company, the product name, the version, the
// legal notice, a progress text (lblWarning) and the last "<ERROR>" line logged before the main window is
// visible (Label1). Borderless, white, centred on the screen; it shows itself when it is made.
class frmSplash1 : public QWidget {
    Q_OBJECT
public:
    frmSplash1();

    // Writes a progress text into lblWarning and repaints at once (start-up runs on this thread).
    void setProgress(const QString& text);
    // Writes an error line into Label1 and repaints at once.
    void showError(const QString& text);

    QLabel* imgLogo = nullptr;
    QLabel* lblCompanyProduct = nullptr;
    QLabel* lblProductName = nullptr;
    QLabel* lblWarning = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCompany = nullptr;
    QLabel* lblPlatform = nullptr;
    QLabel* Image1 = nullptr;  // the single border that frames the form

private:
    void Form_Load();
    void waitUntilShown();
};

}  // namespace tarvik
