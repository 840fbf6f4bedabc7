#include "ui/dialogs/qtdialogs.h"

#include "ui/dialogs/frminfo.h"
#include "ui/dialogs/frmyesno.h"

namespace tarvik {

// The boxes live on the heap behind a guard: if the owner goes away while a box is open (the nested event
// loop runs everything), the box goes with it and is not deleted twice.

void QtDialogs::showInfo(const std::string& message, bool beep) {
    QPointer<frmInfo> box = new frmInfo(beeper_, owner());
    box->Label1->setText(QString::fromStdString(message));
    box->update(beep);
    box->exec();
    delete box.data();
}

bool QtDialogs::askYesNo(const std::string& question, bool defaultYes, bool cancelYes) {
    QPointer<frmYesNo> box = new frmYesNo(log_, owner());
    box->Label1->setText(QString::fromStdString(question));
    box->defaultYes = defaultYes;
    box->cancelYes = cancelYes;
    box->update();
    box->exec();
    if (!box) return cancelYes;
    bool yes = box->responseYes;
    delete box.data();
    return yes;
}

}  // namespace tarvik
