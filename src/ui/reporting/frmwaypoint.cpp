#include "ui/reporting/frmwaypoint.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "core/guard.h"
#include "platform/twips.h"
#include "ui/dialogs/frminfo.h"

namespace tarvik {

namespace {
constexpr int kWidth = 5055, kHeight = 2175;  // twips, as designed

SelectAllBox* box(QWidget* parent, const char* name, int maxLength, int row) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    auto* edit = new SelectAllBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(maxLength);
    const int top = 120 + row * 360;
    label->setGeometry(twipsToPixels(120), twipsToPixels(top + 30), twipsToPixels(1900), twipsToPixels(255));
    edit->setGeometry(twipsToPixels(2040), twipsToPixels(top), twipsToPixels(1335), twipsToPixels(285));
    label->setBuddy(edit);
    return edit;
}

void caption(QLineEdit* edit, const char* text) {
    const auto labels = edit->parentWidget()->findChildren<QLabel*>();
    for (QLabel* l : labels)
        if (l->buddy() == edit) l->setText(QString::fromLatin1(text));
}
}  // namespace

frmWaypoint::frmWaypoint(WaypointEditorValues& values, Beeper& beeper, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      values_(values),
      beeper_(beeper) {
    setObjectName(QStringLiteral("frmWaypoint"));
    setWindowTitle(QStringLiteral("Waypoint"));
    setFont(formFont());
    setModal(true);

    Text1 = box(this, "Text1", 5, 0);
    Text2 = box(this, "Text2", 10, 1);
    Text3 = box(this, "Text3", 10, 2);
    Text4 = box(this, "Text4", 5, 3);
    Text5 = box(this, "Text5", 5, 4);
    caption(Text1, "ID");
    caption(Text2, "Latitude");
    caption(Text3, "Longitude");
    caption(Text4, "Inner Radius (metres)");
    caption(Text5, "Outer Radius (metres)");

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    OKButton->setGeometry(twipsToPixels(3600), twipsToPixels(120), twipsToPixels(1215), twipsToPixels(345));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    CancelButton->setGeometry(twipsToPixels(3600), twipsToPixels(600), twipsToPixels(1215),
                              twipsToPixels(345));
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Click(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });

    setFixedSize(twipsToPixels(kWidth), twipsToPixels(kHeight));
}

void frmWaypoint::update() {
    silently([&] {
        WaypointEditorTexts t = editorTexts(values_);
        Text1->setText(QString::fromStdString(t.id));
        Text2->setText(QString::fromStdString(t.lat));
        Text3->setText(QString::fromStdString(t.lon));
        Text4->setText(QString::fromStdString(t.inner));
        Text5->setText(QString::fromStdString(t.outer));
    });
    valid = false;
}

void frmWaypoint::OKButton_Click() {
    silently([&] {
        WaypointEditorTexts t{Text1->text().toStdString(), Text2->text().toStdString(),
                              Text3->text().toStdString(), Text4->text().toStdString(),
                              Text5->text().toStdString()};
        std::string message = checkEditorEntries(t, values_);
        if (!message.empty()) {
            valid = false;
            QPointer<frmInfo> info = new frmInfo(beeper_, this);
            info->Label1->setText(QString::fromStdString(message));
            info->update(true);
            info->exec();
            delete info.data();
            return;
        }
        valid = true;
        hide();
    });
}

void frmWaypoint::CancelButton_Click() {
    valid = false;
    hide();
}

void frmWaypoint::reject() {
    CancelButton_Click();
}

bool frmWaypoint::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        silently([&] {
            Text1->setFocus(Qt::OtherFocusReason);
            Text1->selectAll();
        });
    }
    return QDialog::event(e);
}

void frmWaypoint::closeEvent(QCloseEvent* e) {
    if (!e->spontaneous()) {
        QDialog::closeEvent(e);  // the program closes it
        return;
    }
    // The close box: like Cancel, and the editor stays for the next use.
    valid = false;
    e->ignore();
    hide();
}

}  // namespace tarvik
