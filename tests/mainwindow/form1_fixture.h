#pragma once

// A main window over fakes: the event log records its lines, the clock is set by hand, settings live in
// memory, the yes/no box answers from a queue and the message link is the small table below.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <memory>

#include "ui/mainwindow/composebox.h"
#include "ui/mainwindow/form1.h"
#include "support/fakes.h"

namespace tarvik::test {

// The link side of the compose box: queued entries by identity, as the message table keeps them.
class FakeComposeLink : public ComposeLink {
public:
    struct Entry {
        std::string text;
        bool typed;  // the driver's typed message, or another message with a display text
    };
    std::map<MessageId, Entry> queued;
    std::vector<MessageId> withdrawn;
    bool failNext = false;
    bool fileRunning = false;
    int fileEnds = 0;

    std::optional<MessageId> queueTypedMessage(const std::string& text) override {
        if (failNext) {
            failNext = false;
            return std::nullopt;
        }
        queued[++last] = {text, true};
        return last;
    }
    MessageId queueNotice(const std::string& text) {
        queued[++last] = {text, false};
        return last;
    }
    void withdraw(MessageId id) override {
        withdrawn.push_back(id);
        queued.erase(id);
    }
    // What the next start of a file transfer gives; the paths asked for.
    FileTransferStart nextStart;
    std::vector<std::string> started;
    FileTransferStart startFileTransfer(const std::string& path) override {
        started.push_back(path);
        if (nextStart.outcome == FileTransferStart::Outcome::Started) fileRunning = true;
        return nextStart;
    }
    bool fileTransferRunning() override { return fileRunning; }
    void endFileTransfer() override {
        ++fileEnds;
        fileRunning = false;
    }
    // The server acknowledged the entry: it leaves the table and the window shows it.
    void deliver(MessageId id, Form1& form) {
        Entry e = queued.at(id);
        queued.erase(id);
        form.messageDelivered(id, e.text);
    }

    MessageId last = 0;
};

struct Form1Fixture : ::testing::Test {
    RecordingLog log;
    RecordingBeeper beeper;
    FakeClock clock;
    Settings settings;
    FakeSettingsIO io;
    RecordingDialogs dialogs;
    FakeComposeLink link;
    QTemporaryDir dir;
    std::unique_ptr<Form1> form;

    void SetUp() override {
        settings.fontSize = 10;
        settings.msgFile = dir.filePath(QStringLiteral("messages.txt")).toStdString();
    }
    // Makes and loads the window (tests may set settings first).
    Form1& load() {
        form = std::make_unique<Form1>(Form1Services{log, beeper, clock, settings, io, dialogs, link, {}});
        form->Form1_Load();
        return *form;
    }
    std::string readFile(const std::string& path) {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll().toStdString();
    }
};

}  // namespace tarvik::test
