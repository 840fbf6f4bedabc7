#pragma once

// Stand-ins for parts that are built with their own subsystems: the application wires the real ones in
// their place as they land.

#include <QApplication>
#include <QMessageBox>

#include "core/dialogs.h"
#include "mainwindow/composelink.h"
#include "version.h"

namespace tarvik {

// Until the program's own boxes land: Qt's message boxes, with plain text.
class StandInDialogs : public Dialogs {
public:
    void showInfo(const std::string& message, bool beep) override {
        if (beep) QApplication::beep();
        QMessageBox b;
        prepare(b, message, QMessageBox::Ok, QMessageBox::Ok);
        b.exec();
    }
    bool askYesNo(const std::string& question, bool defaultYes, bool cancelYes) override {
        QMessageBox b;
        prepare(b, question, QMessageBox::Yes | QMessageBox::No,
                defaultYes ? QMessageBox::Yes : QMessageBox::No);
        b.setEscapeButton(cancelYes ? QMessageBox::Yes : QMessageBox::No);
        return b.exec() == QMessageBox::Yes;
    }

private:
    static void prepare(QMessageBox& b, const std::string& text, QMessageBox::StandardButtons buttons,
                        QMessageBox::StandardButton def) {
        b.setWindowTitle(QString::fromLatin1(kAppTitle));
        b.setTextFormat(Qt::PlainText);
        b.setText(QString::fromStdString(text));
        b.setStandardButtons(buttons);
        b.setDefaultButton(def);
        b.setWindowModality(Qt::ApplicationModal);
    }
};

// Until the message link lands: typed messages are taken and never delivered, so the compose box stays
// locked until Cancel; there is no file transfer.
class StandInComposeLink : public ComposeLink {
public:
    std::optional<MessageId> queueTypedMessage(const std::string&) override { return ++last_; }
    void withdraw(MessageId) override {}
    bool fileTransferRunning() override { return false; }
    void endFileTransfer() override {}

private:
    MessageId last_ = 0;
};

}  // namespace tarvik
