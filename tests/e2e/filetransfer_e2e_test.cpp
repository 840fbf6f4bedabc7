// Send File from the real main window (offscreen) over the application's own link wiring, the Internet
// bearer on a real UDP socket on loopback, to the dispatch-server simulator's file receiver as a separate
// process, which writes what it receives into a folder. The test runs the transmit scheduler and, to keep
// the run short, fires the file timer's 1 s tick after 150 ms (its 1 ms and 200 ms ticks run as they are).
#include <QFileDialog>
#include <QJsonDocument>
#include <QLineEdit>
#include <random>
#include <sys/stat.h>

#include "e2e/linkwindowrig.h"
#include "support/modal.h"

namespace tarvik {
namespace {

QByteArray randomData(int n, unsigned seed) {
    std::mt19937 gen(seed);
    QByteArray b(n, '\0');
    for (char& c : b)
        c = static_cast<char>(gen());
    return b;
}

struct SendFileOverTheLink : ComposeOverTheLink {
    QString writeFile(const QString& name, const QByteArray& data) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    // The scheduler every 100 ms, the file timer's 1 s tick after 150 ms, the event loop in between.
    bool runUntil(const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer t, sinceTick;
        t.start();
        sinceTick.start();
        int n = 0;
        while (t.elapsed() < timeoutMs) {
            if (++n % 5 == 0) {
                link.doSend();
                link.countOutbox();
            }
            if (resendNow && link.internetLink.is(LinkOk::Failed)) link.internetLink.probeDelay = 0;
            if (messaging.fileTimer.isActive() && messaging.fileTimer.interval() == 1000 &&
                sinceTick.elapsed() >= 150) {
                messaging.fileTransfer.fileTimer_Timer();
                sinceTick.restart();
            }
            QTest::qWait(20);
            const QString shown = form->Text1->text();
            if (shown.contains('%')) progress.push_back(shown);
            if (done()) return true;
        }
        return false;
    }
    bool sent(const std::string& name, int timeoutMs) {
        return runUntil([&] { return log.contains("<SENT> File Sent OK '" + name + "'"); }, timeoutMs);
    }
    void settle() {
        ASSERT_TRUE(runUntil([&] { return log.contains("<SENT> Device Reset OK"); }, 10000)) << logText();
    }
    // Sends through the menu with the file chosen by the hook.
    void sendFile(const QString& path) {
        form->chooseFileHook = [path] { return path.toStdString(); };
        form->mnuFileSend->trigger();
    }
    int simCount(const QString& ev) { return static_cast<int>(sim->records(ev).size()); }

    std::vector<QString> progress;
    bool resendNow = false;  // the driver's "Resend Now" whenever the Internet has been failed
};

TEST_F(SendFileOverTheLink, TheMenuSendsTheChosenFileByteIdenticalAndUnlocksTheBox) {
    settle();
    const QByteArray data = randomData(50 * 1024, 1);
    const QString path = writeFile("fifty.bin", data);

    // The real "Send File" dialog: its title, every file shown, opening in the program folder.
    QString title, filter, folder;
    test::whenModalShown([&](QDialog* d) {
        auto* fd = static_cast<QFileDialog*>(d);
        title = fd->windowTitle();
        filter = fd->selectedNameFilter();
        folder = fd->directory().absolutePath();
        auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    form->mnuFileSend->trigger();
    EXPECT_EQ(title, "Send File");
    EXPECT_EQ(filter, "All Files (*.*)");
    EXPECT_EQ(folder, QDir(dir.path()).absolutePath());

    // Locked while it travels.
    EXPECT_TRUE(log.contains("<BUFFER> File Transfer 'fifty.bin'"));
    EXPECT_FALSE(form->Text1->isEnabled());
    EXPECT_EQ(form->Text1->text(), "Sending: File 'fifty.bin'");
    EXPECT_EQ(form->Command1->text(), "&Cancel");
    EXPECT_FALSE(form->mnuFileSend->isEnabled());
    EXPECT_TRUE(messaging.composeLink.fileTransferRunning());

    ASSERT_TRUE(sent("fifty.bin", 60000)) << logText();
    EXPECT_EQ(test::fileBytes(receivedFolder() + "/fifty.bin"), data);
    const auto starts = sim->records("file-start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["text"].toString(), "fifty.bin");
    EXPECT_EQ(starts[0]["size"].toInt(), 50 * 1024);

    // Progress up to the end, then the box free and the file in the message view.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(progress.front().startsWith("Sending: File 'fifty.bin' "));
    EXPECT_EQ(progress.back(), "Sending: File 'fifty.bin' 98%");
    EXPECT_TRUE(form->Text1->isEnabled());
    EXPECT_EQ(form->Text1->text(), "");
    EXPECT_EQ(form->Command1->text(), "&Send");
    EXPECT_TRUE(form->mnuFileSend->isEnabled());
    EXPECT_EQ(form->RichTextBox1->document()->lastBlock().text(), "File 'fifty.bin'");
    EXPECT_TRUE(sim->records("violation").empty());
}

TEST_F(SendFileOverTheLink, AnEmptyFileArrivesEmpty) {
    settle();
    sendFile(writeFile("empty.txt", {}));
    ASSERT_TRUE(sent("empty.txt", 20000)) << logText();
    QFile received(receivedFolder() + "/empty.txt");
    EXPECT_TRUE(received.exists());
    EXPECT_EQ(received.size(), 0);
    EXPECT_TRUE(progress.empty());
}

TEST_F(SendFileOverTheLink, TwentyPercentLossAndARestartAreRecovered) {
    settle();
    resendNow = true;  // a failed bearer is probed at once rather than after its back-off
    sim->command("file-loss 20 3");
    ASSERT_FALSE(sim->waitFor([](const QJsonObject& r) { return r["line"] == "file-loss 20 3"; }, 5000).isEmpty());
    const QByteArray data = randomData(30 * 1024 + 17, 2);
    sendFile(writeFile("lossy.bin", data));
    // Half-way, the server asks for the whole file again.
    ASSERT_TRUE(runUntil([&] { return messaging.fileTransfer.sendFileAcked > 10 * 1024; }, 30000)) << logText();
    // An acknowledgement still on its way can carry the unit past the restart, as it would in the field:
    // the server then asks again.
    for (int i = 0; i < 3 && simCount("file-start") < 2; ++i) {
        sim->command("file-restart");
        runUntil([&] { return simCount("file-start") >= 2; }, 3000);
    }
    ASSERT_TRUE(sent("lossy.bin", 90000)) << logText();
    EXPECT_TRUE(log.contains("<RX> Internet File Transfer - Restart Requested"));
    EXPECT_EQ(test::fileBytes(receivedFolder() + "/lossy.bin"), data);
    EXPECT_GT(simCount("file-lost"), 3);
    EXPECT_EQ(simCount("file-start"), 2);
    int ranges = 0;
    for (const QJsonObject& r : sim->records("file-reply"))
        if (r["resend"].toInt() > 0) ++ranges;
    EXPECT_GT(ranges, 0);
}

TEST_F(SendFileOverTheLink, SixSilentFramesFailTheBearerAndTheTransferStays) {
    settle();
    sim->command("silent on");
    ASSERT_FALSE(sim->waitFor("silent", 5000).isEmpty());
    sendFile(writeFile("quiet.bin", randomData(5000, 3)));
    ASSERT_TRUE(runUntil([&] { return link.internetLink.is(LinkOk::Failed); }, 20000)) << logText();
    EXPECT_EQ(link.activeModem, bearer::None);
    EXPECT_EQ(link.internetLink.probeDelay, 60);
    EXPECT_EQ(messaging.fileTransfer.sendFileNo, 1);
    EXPECT_FALSE(form->Text1->isEnabled());
    // Six start frames reached the silent server, each ignored, and no more.
    auto ignoredStarts = [&] {
        int n = 0;
        for (const QJsonObject& r : sim->records("ignored"))
            if (r["hex"].toString().startsWith("0301")) ++n;
        return n;
    };
    runUntil([&] { return ignoredStarts() >= 6; }, 5000);
    runUntil([] { return false; }, 500);
    EXPECT_EQ(ignoredStarts(), 6) << [&] {
        std::string all;
        for (const QJsonObject& r : sim->records())
            all += QJsonDocument(r).toJson(QJsonDocument::Compact).toStdString() + "\n";
        return all;
    }();
}

TEST_F(SendFileOverTheLink, CancelWithdrawsTheTransfer) {
    settle();
    sendFile(writeFile("stop.bin", randomData(20 * 1024, 4)));
    ASSERT_TRUE(runUntil([&] { return messaging.fileTransfer.sendFileAcked >= 2048; }, 20000)) << logText();
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    EXPECT_TRUE(form->Text1->isEnabled());
    EXPECT_EQ(form->Text1->text(), "");
    EXPECT_EQ(form->Command1->text(), "&Send");
    EXPECT_TRUE(form->mnuFileSend->isEnabled());
    EXPECT_EQ(messaging.fileTransfer.sendFileNo, 0);
    // The timer stops at its next tick and nothing more goes out.
    runUntil([] { return false; }, 300);
    EXPECT_FALSE(messaging.fileTimer.isActive());
    const int frames = simCount("file-data");
    runUntil([] { return false; }, 1500);
    EXPECT_EQ(simCount("file-data"), frames);
    EXPECT_TRUE(sim->records("file-complete").empty());
    EXPECT_FALSE(log.contains("<SENT> File Sent OK 'stop.bin'"));
}

// A reply to an earlier transfer that comes late (repeated by the network, or still on its way when that
// transfer was cancelled) carries that transfer's number; the next transfer has another and is not moved by
// it. The server sends the stale reply while the unit's event loop stands still, so it is read before the
// server has answered the new transfer's start frame.
struct StaleFileReplies : SendFileOverTheLink {
    // Sends an unframed reply FC (code 3, the number, the 24-bit count) and waits until it is on its way.
    void staleAcknowledgement(int number, int count) {
        const QString hex = QString("03 %1 %2 %3 %4")
                                .arg(number, 2, 16, QChar('0'))
                                .arg(count & 0xFF, 2, 16, QChar('0'))
                                .arg((count >> 8) & 0xFF, 2, 16, QChar('0'))
                                .arg((count >> 16) & 0xFF, 2, 16, QChar('0'));
        sim->command("unframed fc " + hex);
        const QString wire = QString(hex).remove(' ');
        ASSERT_FALSE(sim->waitFor([&](const QJsonObject& r) {
                            return r["ev"] == "datagram-out" && r["form"] == "unframed" &&
                                   r["hex"].toString().endsWith(wire);
                        },
                        5000)
                         .isEmpty());
    }
    // The file data frames the server received after the start frame of the file `name` (none when that
    // start frame never came).
    std::vector<QJsonObject> dataOf(const QString& name) {
        std::vector<QJsonObject> out;
        bool started = false;
        for (const QJsonObject& r : sim->records()) {
            if (r["ev"] == "file-start") {
                started = r["text"] == name;
                out.clear();
            }
            if (started && r["ev"] == "file-data") out.push_back(r);
        }
        return out;
    }
};

TEST_F(StaleFileReplies, ARepeatedFinalAcknowledgementOfTheLastFileDoesNotCompleteTheNext) {
    settle();
    sendFile(writeFile("a.bin", randomData(3000, 5)));
    ASSERT_TRUE(sent("a.bin", 20000)) << logText();
    const QByteArray b = randomData(3000, 6);
    sendFile(writeFile("b.bin", b));
    staleAcknowledgement(1, 3000);  // a.bin's final acknowledgement once more
    ASSERT_TRUE(sent("b.bin", 20000)) << logText();
    // Reported sent only once the server had all of it.
    EXPECT_EQ(test::fileBytes(receivedFolder() + "/b.bin"), b);
    EXPECT_EQ(sim->records("file-complete").size(), 2u);
    EXPECT_EQ(count("<SENT> File Sent OK 'b.bin'"), 1);
    EXPECT_TRUE(sim->records("violation").empty());
}

TEST_F(StaleFileReplies, ALateAcknowledgementOfACancelledFileMovesNothingInTheNext) {
    settle();
    sendFile(writeFile("a.bin", randomData(20 * 1024, 7)));
    ASSERT_TRUE(runUntil([&] { return messaging.fileTransfer.sendFileAcked >= 2048; }, 20000)) << logText();
    QTest::mouseClick(form->Command1, Qt::LeftButton);  // Cancel
    ASSERT_EQ(messaging.fileTransfer.sendFileNo, 0);
    const QByteArray b = randomData(3000, 8);
    sendFile(writeFile("b.bin", b));
    staleAcknowledgement(1, 2048);  // a.bin's acknowledgement of its first two blocks
    ASSERT_TRUE(sent("b.bin", 20000)) << logText();
    // The new file's first block went from its first byte, and the whole file arrived.
    const std::vector<QJsonObject> data = dataOf("b.bin");
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.front()["offset"].toInt(), 1);
    EXPECT_EQ(test::fileBytes(receivedFolder() + "/b.bin"), b);
}

TEST_F(SendFileOverTheLink, AFolderAFifoAndAnOversizedFileAreRefused) {
    settle();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString big = writeFile("big.bin", {});
    ASSERT_TRUE(QFile::resize(big, 16777215));
    const QString missing = dir.filePath("gone.txt");
    sendFile(QString());  // the dialog cancelled: nothing at all
    EXPECT_TRUE(dialogs.infos.empty());
    for (const QString& p : {dir.filePath("folder"), fifo, big, missing})
        sendFile(p);
    const std::string d = dir.path().toStdString();
    EXPECT_EQ(dialogs.infos, (std::vector<std::string>{
                                 "Could not open file '" + d + "/folder' - Is a directory",
                                 "Could not open file '" + d + "/pipe' - Not a regular file",
                                 "File too large '" + d + "/big.bin'",
                                 "File not found '" + d + "/gone.txt'",
                             }));
    EXPECT_TRUE(form->Text1->isEnabled());
    EXPECT_TRUE(form->mnuFileSend->isEnabled());
    EXPECT_FALSE(messaging.fileTimer.isActive());
    EXPECT_FALSE(log.containsPrefix("<BUFFER> File Transfer"));
    runUntil([] { return false; }, 500);
    EXPECT_TRUE(sim->records("file-start").empty());
}

}  // namespace
}  // namespace tarvik
