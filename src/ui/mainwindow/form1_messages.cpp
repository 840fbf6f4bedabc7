// The main window's message side: the compose box with Send and Cancel, the message view and the history
// file, the activity lamps and the attention the window asks for when a message has arrived.
#include <QApplication>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "core/cp1252.h"
#include "core/guard.h"
#include "core/text.h"
#include "ui/dialogs/filedialogs.h"
#include "ui/mainwindow/composebox.h"
#include "ui/mainwindow/form1.h"
#include "ui/mainwindow/messageview.h"
#include "ui/mainwindow/textcodec.h"
#include "ui/mainwindow/timeformat.h"

namespace tarvik {
namespace {

constexpr int kMaxViewLines = 1000;

// The compose box's text without leading and trailing spaces (core's trimSpaces on its UTF-16 characters).
QString spacesTrimmed(const QString& t) {
    const QStringView v(t);
    const std::u16string_view r = trimSpaces(std::u16string_view(v.utf16(), std::size_t(v.size())));
    return QStringView(r.data(), qsizetype(r.size())).toString();
}

}  // namespace

// ---- compose, send and cancel ---------------------------------------------------------------------------

void Form1::SendClick() {
    bool locked = false;
    silently([&] { locked = !Text1->isEnabled(); });
    if (locked)
        cancel();
    else
        send();
}

void Form1::send() {
    auto step = [this](auto&& fn) { guarded(s_.log, "SendClick", fn); };
    step([&] { Text1->setText(spacesTrimmed(Text1->text())); });
    bool empty = false;
    step([&] { empty = Text1->text().isEmpty(); });
    if (empty) {
        step([&] { Text1->setFocus(); });
        return;
    }
    step([&] { log("<BUFFER> Text Message"); });
    std::string text;
    std::optional<MessageId> queued;
    step([&] {
        text = Text1->bytes();
        queued = s_.link.queueTypedMessage(text);
    });
    if (!queued) return;  // nothing went out: the box stays open and keeps the text
    lockedEntry_ = queued;
    step([&] { Text1->Tag = text; });
    step([&] {
        Text1->setEnabled(false);
        QTextCursor c(Text1->document());
        c.setPosition(0);
        c.insertText(QStringLiteral("Sending: "));
    });
    step([&] { Command1->setText(QStringLiteral("&Cancel")); });
    step([&] { mnuFileSend->setEnabled(false); });
}

void Form1::cancel() {
    auto step = [this](auto&& fn) { guarded(s_.log, "SendClick", fn); };
    // Only the typed message the box is locked on is withdrawn, never another entry with the same text.
    step([&] {
        if (lockedEntry_) s_.link.withdraw(*lockedEntry_);
    });
    lockedEntry_.reset();
    step([&] {
        Text1->setEnabled(true);
        Text1->setText(fromCp1252(Text1->Tag, true));
    });
    step([&] { Command1->setText(QStringLiteral("&Send")); });
    step([&] {
        Text1->selectAll();
        Text1->setFocus();
    });
    step([&] { mnuFileSend->setEnabled(true); });
    step([&] { s_.link.endFileTransfer(); });
}

void Form1::unlockCompose() {
    Text1->setEnabled(true);
    if (focusWidget() == Command1) Text1->setFocus();
    Text1->setText(QString());
    Command1->setText(QStringLiteral("&Send"));
    mnuFileSend->setEnabled(true);
    lockedEntry_.reset();
}

void Form1::lockForFile(const std::string& name) {
    Text1->Tag.clear();
    lockedEntry_.reset();
    Text1->setEnabled(false);
    QTextCursor c(Text1->document());
    c.setPosition(0);
    c.insertText(QStringLiteral("Sending: File '") + fromCp1252(name) + QStringLiteral("'"));
    Command1->setText(QStringLiteral("&Cancel"));
    mnuFileSend->setEnabled(false);
}

void Form1::showFileProgress(const std::string& line) {
    Text1->setText(fromCp1252(line));
}

// Send File. The menu item is disabled while anything is in flight, so transfers never overlap. The link
// opens the file (a regular file only, within the size the transfer can announce) and keeps it open
// while it is sent, reading it a block at a time.
void Form1::mnuFileSend_Click() {
    auto step = [this](auto&& fn) { guarded(s_.log, "SendFile", fn); };
    std::string path;
    step([&] {
        QWidget* owner = this;
        path = chooseFileHook ? chooseFileHook() : chooseSendFile(owner, s_.settings.appFolder);
    });
    if (path.empty()) return;

    FileTransferStart started;
    step([&] { started = s_.link.startFileTransfer(path); });
    using Outcome = FileTransferStart::Outcome;
    switch (started.outcome) {
        case Outcome::Started:
            break;
        case Outcome::NotFound:
            step([&] { s_.dialogs.showInfo("File not found '" + path + "'", false); });
            return;
        case Outcome::CannotOpen:
            step([&] { s_.dialogs.showInfo("Could not open file '" + path + "' - " + started.reason, false); });
            return;
        case Outcome::TooLarge:
            step([&] { s_.dialogs.showInfo("File too large '" + path + "'", false); });
            return;
    }
    step([&] { log("<BUFFER> File Transfer '" + cp1252ToUtf8(started.name) + "'"); });
    step([&] { lockForFile(started.name); });
}

void Form1::messageDelivered(MessageId id, const std::string& displayText) {
    addRichText(std::string(), displayText);
    if (lockedEntry_ && *lockedEntry_ == id) unlockCompose();
}

void Form1::Text1_Change() {
    silently([&] { Command1->setEnabled(!spacesTrimmed(Text1->text()).isEmpty()); });
}

// A character typed into the message view goes to the end of the compose text.
void Form1::RichTextBox1_KeyPress(const QString& typed) {
    silently([&] {
        if (!Text1->isEnabled()) return;
        Text1->setFocus();
        QTextCursor c = Text1->textCursor();
        c.movePosition(QTextCursor::End);
        Text1->setTextCursor(c);
        QString printable;
        for (QChar ch : typed) {
            const int code = ch.isSurrogate() ? -1 : unicodeToCp1252(ch.unicode());
            if (code >= 32 && code != 127) printable += ch;
        }
        Text1->insertTyped(printable);
    });
}

// ---- message view and history file ----------------------------------------------------------------------

void Form1::addRichText(const std::string& RX, const std::string& data) {
    auto step = [this](auto&& fn) { guarded(s_.log, "addRichText", fn); };
    const DateTime now = s_.clock.localNow();
    const bool received = !RX.empty();
    const int fontSize = s_.settings.fontSize;
    QTextDocument* doc = RichTextBox1->document();
    // The view is laid out, scrolled and repainted once for all messages of this turn of the event loop.
    RichTextBox1->beginTurnEdit();
    QTextCursor c(doc);
    c.beginEditBlock();

    step([&] {
        c.movePosition(QTextCursor::End);
        c.insertBlock();
    });
    QTextCharFormat head;
    step([&] {
        head.setFontWeight(QFont::Normal);
        head.setForeground(QColor(0, 0, 0));
        if (fontSize > 0) head.setFontPointSize(fontSize);
        QTextBlockFormat block = c.blockFormat();
        block.setLeftMargin(0);
        c.setBlockFormat(block);
    });
    step([&] {
        const QString time = timeOfDayText(now);
        const QString line = received ? QStringLiteral("Received from ") + fromCp1252(RX) +
                                            QStringLiteral(" at ") + time + QStringLiteral(":")
                                      : QStringLiteral("Sent at ") + time + QStringLiteral(":");
        c.insertText(line, head);
        c.insertBlock();
    });
    QTextCharFormat body;
    step([&] {
        body.setFontWeight(QFont::Bold);
        body.setForeground(received ? QColor(255, 0, 0) : QColor(0, 0, 0));
        if (fontSize > 0) body.setFontPointSize(fontSize);
        QTextBlockFormat block = c.blockFormat();
        block.setLeftMargin(200 / twipsPerPixelX());
        c.setBlockFormat(block);
    });
    step([&] { c.insertText(fromCp1252(data), body); });
    step([&] {
        if (history_.add(historyBlock(now, RX, data)))
            log("<WARNING> Message history waiting for '" + s_.settings.msgFile + "' is over " +
                std::to_string(MessageHistory::kPendingLimit) + " bytes: the oldest lines are dropped");
    });
    step([&] { writeHistoryFile(); });
    step([&] {
        const int count = doc->blockCount();
        if (count <= kMaxViewLines) return;
        const QTextBlock first = doc->findBlockByNumber(count - kMaxViewLines);
        const QTextBlockFormat keep = first.blockFormat();
        QTextCursor t(doc);
        t.setPosition(first.position(), QTextCursor::KeepAnchor);
        t.removeSelectedText();
        t.setBlockFormat(keep);  // the first line left keeps its own indent
    });
    c.endEditBlock();
}

void Form1::writeHistoryFile() {
    const std::string& path = s_.settings.msgFile;
    // The default file lives in the user's data folder, which a new account may not have yet; a folder
    // the user configured is never made, so that a mistyped one keeps failing visibly.
    if (auto failure = history_.write(path, path == s_.settings.msgFileDefault))
        log("<INFO> Cannot write to message log '" + path + "' (" + *failure +
            "). Data will be stored and retried");
}

void Form1::Timer12_Timer() {
    silently([&] {
        if (history_.pending.empty()) return;
        writeHistoryFile();
        if (!history_.pending.empty())
            log("Still cannot write message log to '" + s_.settings.msgFile + "'");
        else
            log("Message history written OK");
    });
}

// ---- attention ------------------------------------------------------------------------------------------

// The driver is looking when one of the program's windows is in front.
bool Form1::driverLooking() const {
    bool looking = false;
    guarded(s_.log, "timer7", [&] {
        QWidget* front = QApplication::activeWindow();
        if (!front) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w == front->window()) looking = true;
    });
    return looking;
}

// A text that arrives while another program is in front asks for attention now, not at the next tick: the
// request is what the window manager shows the driver (the urgent mark on the window's button).
void Form1::raiseNewMsgFlash() {
    newMsgFlash = true;
    if (driverLooking()) return;
    guarded(s_.log, "timer7", [&] {
        if (flashWindow) flashWindow();
    });
}

void Form1::timer7() {
    if (!newMsgFlash) return;
    auto step = [this](auto&& fn) { guarded(s_.log, "timer7", fn); };
    if (driverLooking()) {
        newMsgFlash = false;
        flashTicks = 0;
        return;
    }
    step([&] {
        if (flashWindow) flashWindow();
    });
    step([&] {
        ++flashTicks;
        if (flashTicks > 20) {
            flashTicks = 0;
            s_.beeper.beep(Beep::Warning);
        }
    });
}

}  // namespace tarvik
