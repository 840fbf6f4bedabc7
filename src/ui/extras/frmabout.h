#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tarvik {

// The About box: the product logo, the title with the version and the version information, the maker's
// web and e-mail lines, and OK (the default and the cancel button, so Enter and Escape close it).
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner = nullptr);

    // The maker's contact lines shown under the etched rule.
    static constexpr const char* kWebLine = "www.tarvik.example";
    static constexpr const char* kMailLine = "support@tarvik.example";

    QLabel* Image2 = nullptr;
    QLabel* lblTitle = nullptr;
    QWidget* Line1[2] = {};  // Line1[1] grey, Line1[0] white: the etched rule above the bottom row
    QLabel* lblDisclaimer = nullptr;
    QPushButton* cmdOK = nullptr;

private:
    void Form_Load();
};

}  // namespace tarvik
