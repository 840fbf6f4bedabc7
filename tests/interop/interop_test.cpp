// The real program against a real PPP peer: pppd 2.4.9 in a qemu guest built from Debian packages
// (tests/interop/make-guest). tarvik-globalstar-sim plays the modem's AT dialogue on the unit's COM4 and,
// after "CONNECT", passes the bytes between the unit and the guest's second serial port, where pppd runs;
// udprelay in the guest passes the UDP datagrams that pppd's link delivers to the guest (10.0.0.1:4004) over
// the guest's third serial port to tarvik-dispatch-sim, and its answers back. The guest starts pppd when the
// test sends it pppd's further options on its fourth serial port. In each run the unit must come on line
// with the address pppd gives it (10.0.0.5) and keep the call while pppd sends an echo request every 2 s
// and hangs up after three unanswered ones; the server's texts reach the unit meanwhile, which keeps the
// call wanted. Three runs: pppd waiting silently for the unit's request (a minute on line), pppd sending its
// own requests first, started when the unit dials, and pppd rejecting the unit's ACCM option
// (default-asyncmap).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "support/dispatchsimprocess.h"
#include "support/tarvikprocess.h"

namespace tarvik {
namespace {

constexpr int kTextEverySeconds = 15;  // a server text keeps the call wanted (PPPTimeout 30)
const QString kUnitAddress = QStringLiteral("10.0.0.5");  // what pppd gives (guest/init)

// Runs the event loop for a while, so that every started process's output is read as it comes (a
// simulator whose output pipe fills up stops relaying).
void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The guest: qemu with the console in a file and pppd's, udprelay's and the pppd options' serial ports on
// host ptys.
struct Guest {
    QProcess qemu;
    QString console;
    QString pppPty, datagramPty, optionsPty;
    int options = -1;  // kept open for the whole run: qemu reads a pty only while its other end is open

    ~Guest() {
        if (options >= 0) ::close(options);
        if (qemu.state() != QProcess::NotRunning) {
            qemu.kill();
            qemu.waitForFinished(10000);
        }
    }

    // Starts pppd with these further options.
    bool startPppd(const QString& pppdOptions) {
        options = ::open(optionsPty.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
        if (options < 0) return false;
        const QByteArray line = pppdOptions.toLatin1() + "\n";
        return ::write(options, line.constData(), std::size_t(line.size())) == line.size();
    }

    bool start(const QString& image, const QString& folder) {
        console = folder + QStringLiteral("/console.log");
        QStringList args{QStringLiteral("-nodefaults"), QStringLiteral("-no-user-config"),
                         QStringLiteral("-display"),    QStringLiteral("none"),
                         QStringLiteral("-m"),          QStringLiteral("256"),
                         QStringLiteral("-nic"),        QStringLiteral("none")};
        // KVM where this user may use it, else the emulator (TCG).
        if (QFileInfo(QStringLiteral("/dev/kvm")).isWritable())
            args << QStringLiteral("-accel") << QStringLiteral("kvm");
        args << QStringLiteral("-accel") << QStringLiteral("tcg");
        args << QStringLiteral("-kernel") << image + QStringLiteral("/vmlinuz") << QStringLiteral("-initrd")
             << image + QStringLiteral("/initrd.gz") << QStringLiteral("-append")
             << QStringLiteral("console=ttyS0 panic=-1 quiet") << QStringLiteral("-no-reboot")
             << QStringLiteral("-serial") << QStringLiteral("file:") + console << QStringLiteral("-serial")
             << QStringLiteral("pty") << QStringLiteral("-serial") << QStringLiteral("pty")
             << QStringLiteral("-serial") << QStringLiteral("pty");
        qemu.setProcessChannelMode(QProcess::MergedChannels);
        qemu.start(QStringLiteral("qemu-system-x86_64"), args);
        if (!qemu.waitForStarted(10000)) return false;
        // "char device redirected to /dev/pts/N (label serial1)"
        static const QRegularExpression redirected(
            QStringLiteral("redirected to (\\S+) \\(label (serial\\d)\\)"));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while ((pppPty.isEmpty() || datagramPty.isEmpty() || optionsPty.isEmpty()) && t.elapsed() < 20000) {
            if (!qemu.waitForReadyRead(200) && qemu.state() == QProcess::NotRunning) break;
            out += qemu.readAll();
            for (auto it = redirected.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
                const auto m = it.next();
                if (m.captured(2) == QStringLiteral("serial1")) pppPty = m.captured(1);
                if (m.captured(2) == QStringLiteral("serial2")) datagramPty = m.captured(1);
                if (m.captured(2) == QStringLiteral("serial3")) optionsPty = m.captured(1);
            }
        }
        if (pppPty.isEmpty() || datagramPty.isEmpty() || optionsPty.isEmpty()) {
            std::fprintf(stderr, "qemu said: %s\n", out.constData());
            return false;
        }
        return true;
    }

    QString consoleText() const {
        QFile f(console);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool waitConsole(const QString& text, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (consoleText().contains(text)) return true;
            if (qemu.state() == QProcess::NotRunning) return false;
            qemu.waitForFinished(250);
        }
        return consoleText().contains(text);
    }
};

// One run against pppd: how pppd is started and how long the call must stay up.
struct Run {
    const char* name;
    QString pppdOptions;  // pppd's options besides the common ones (tests/interop/guest/init)
    bool startWhenUnitDials;
    int holdSeconds;
};

// Boots the guest, starts the simulators and the unit, holds the call and checks it; pppd's log (the guest's
// console) is left in `console` for the run's own checks.
void runAgainstPppd(const Run& run, QString& console) {
    const QString image = QStringLiteral(TARVIK_INTEROP_GUEST_DIR);
    if (QStandardPaths::findExecutable(QStringLiteral("qemu-system-x86_64")).isEmpty())
        GTEST_SKIP() << "qemu-system-x86_64 not found (Debian package qemu-system-x86): interop run skipped";
    if (!QFile::exists(image + QStringLiteral("/vmlinuz")) ||
        !QFile::exists(image + QStringLiteral("/initrd.gz")))
        GTEST_SKIP() << "no guest image in " << image.toStdString()
                     << " (tests/interop/make-guest skipped or failed: see the interop_guest test)";

    QTemporaryDir folder;
    QElapsedTimer clock;
    clock.start();
    Guest guest;
    ASSERT_TRUE(guest.start(image, folder.path()));
    ASSERT_TRUE(guest.waitConsole(QStringLiteral("guest: waiting for pppd options"), 180000))
        << guest.consoleText().toStdString();
    const double bootSeconds = double(clock.elapsed()) / 1000;
    if (!run.startWhenUnitDials) {
        ASSERT_TRUE(guest.startPppd(run.pppdOptions));
    }

    test::DispatchSimProcess server{
        {"--listen", "127.0.0.1:0", "--device", "1.200.7", "--packetize", "off", "--lifetime", "400"}};
    const quint16 port = server.waitReady();
    ASSERT_NE(port, 0);
    test::DispatchSimProcess modem(
        test::DispatchSimProcess::globalstarSimPath(),
        {"--server", QStringLiteral("127.0.0.1:%1").arg(port), "--lines", folder.filePath("serComm4"),
         "--relay", guest.pppPty, "--datagrams", guest.datagramPty, "--lifetime", "400"});
    const QString pty = modem.waitFor("ready", 10000)["pty"].toString();
    ASSERT_FALSE(pty.isEmpty());

    // The server is the guest's own address: pppd's link delivers the unit's datagrams there.
    test::TarvikProcess tarvik;
    tarvik.writeFile("Tarvik.ini", QStringLiteral("[GENERAL]\r\nDeviceID=1.200.7\r\n"
                                                  "[GS]\r\nActive=1\r\nPort=4\r\nSettings=9600,n,8,1\r\n"
                                                  "ReceivePort=4004\r\nTransmitPort=4004\r\nPPPTimeout=30\r\n"
                                                  "[IP]\r\nGSAddress1=10\r\nGSAddress2=0\r\nGSAddress3=0\r\n"
                                                  "GSAddress4=1\r\n"
                                                  "[PORTS]\r\nCOM4=%1\r\n")
                                       .arg(pty)
                                       .toLatin1());
    server.command("text Hello from behind pppd");
    tarvik.start({"TARVIK_TEST_MODEM_LINES=" + folder.path()});

    const QString online = QStringLiteral("<COM> Globalstar modem online (IP=%1)").arg(kUnitAddress);
    auto waitLog = [&](const QString& text, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            pump(100);
            for (const QString& line : tarvik.logLines())
                if (line.contains(text)) return true;
        }
        return false;
    };
    if (run.startWhenUnitDials) {
        // pppd gives up after its own ten requests 3 s apart: it starts when the unit places the call.
        ASSERT_TRUE(waitLog(QStringLiteral("Dialling Globalstar modem..."), 120000))
            << tarvik.stderrText().toStdString();
        ASSERT_TRUE(guest.startPppd(run.pppdOptions));
    }
    ASSERT_TRUE(waitLog(online, 120000)) << tarvik.stderrText().toStdString() << "\nguest console:\n"
                                         << guest.consoleText().toStdString();
    QElapsedTimer up;
    up.start();

    // On line for the hold: a server text every 15 s; the call must stay and pppd must keep it.
    int texts = 1;
    QElapsedTimer lastText;
    lastText.start();
    bool offline = false;
    while (up.elapsed() < (run.holdSeconds + 5) * 1000 && !offline) {
        if (lastText.elapsed() >= kTextEverySeconds * 1000) {
            server.command(QStringLiteral("text Text %1 over pppd").arg(++texts));
            lastText.restart();
        }
        pump(200);
        for (const QString& line : tarvik.logLines())
            offline |= line.contains(QStringLiteral("Globalstar modem offline"));
    }
    const double onlineSeconds = double(up.elapsed()) / 1000;
    console = guest.consoleText();
    // What went by, for a failure: the unit's event log and the simulator's view of the call.
    auto story = [&] {
        std::string out = "event log:\n";
        for (const QString& line : tarvik.logLines())
            out += "  " + line.toStdString() + "\n";
        out += "simulator:\n";
        for (const QJsonObject& r : modem.records()) {
            static const QStringList shown{"at",        "call",      "hangup",    "escape",   "udp-in",
                                           "udp-out",   "ip-bad",    "violation", "peer-bad", "guest-in",
                                           "guest-out", "guest-bad", "lcp-in",    "lcp-out",  "ipcp-in",
                                           "ipcp-out",  "frame-in",  "frame-out"};
            if (shown.contains(r["ev"].toString()))
                out += "  " + QJsonDocument(r).toJson(QJsonDocument::Compact).toStdString() + "\n";
        }
        return out;
    };
    EXPECT_FALSE(offline) << "the unit went off line after " << onlineSeconds << " s\n" << story();
    EXPECT_GE(onlineSeconds, run.holdSeconds);

    // pppd gave the unit its address and did not end the link. (pppd's log leaves out the echo requests and
    // replies of a running link; it would say "No response to 3 echo-requests" and end the link after the
    // third unanswered one.)
    EXPECT_TRUE(console.contains(QStringLiteral("remote IP address ") + kUnitAddress))
        << console.toStdString();
    for (const char* hangUp : {"No response to", "Serial link appears to be disconnected", "LCP terminated",
                               "Connection terminated", "Terminating on", "guest: pppd exited"})
        EXPECT_FALSE(console.contains(QLatin1String(hangUp))) << hangUp << "\n" << console.toStdString();
    // pppd's echo requests, decoded by the simulator as they passed, every 2 s all the while, and the unit's
    // reply to each (only the last may still be on its way).
    std::set<int> requested, answered;
    for (const QJsonObject& r : modem.records("echo-request"))
        requested.insert(r["id"].toInt());
    for (const QJsonObject& r : modem.records("echo-reply"))
        answered.insert(r["id"].toInt());
    const int echoRequests = int(requested.size());
    int unanswered = 0;
    for (int id : requested)
        unanswered += !answered.count(id);
    EXPECT_GE(echoRequests, run.holdSeconds / 2 - 3) << story();
    EXPECT_LE(unanswered, 1) << story();
    EXPECT_TRUE(modem.records("violation").empty()) << story();
    EXPECT_TRUE(modem.records("peer-bad").empty()) << story();

    // The unit's Device Reset crossed pppd's link, the guest's IP stack and the relay to the server, and
    // was acknowledged; the server's texts reached the unit and were acknowledged.
    bool reset = false;
    for (const QJsonObject& r : server.records("message"))
        reset |= r["type"].toInt() == 0;
    EXPECT_TRUE(reset);
    EXPECT_TRUE(waitLog("<SENT> Device Reset OK", 5000));
    const std::size_t delivered = server.records("delivered").size();
    EXPECT_GE(delivered, std::size_t(texts - 1));
    EXPECT_TRUE(
        console.contains(QStringLiteral("bytes from ") + kUnitAddress + QStringLiteral(":4004 to the host")));
    EXPECT_TRUE(server.records("violation").empty());

    std::printf(
        "interop %s: guest booted in %.1f s; unit on line with %s from pppd for %.1f s; %d echo "
        "requests from pppd, %d of them answered; %zu server texts delivered, %zu datagrams from the "
        "unit through the guest\n",
        run.name, bootSeconds, kUnitAddress.toUtf8().constData(), onlineSeconds, echoRequests,
        echoRequests - unanswered, delivered, modem.records("guest-in").size());
    std::fflush(stdout);
    tarvik.terminate();
    EXPECT_TRUE(tarvik.waitForExit(20000));
}

// The index of the first line of pppd's log that holds `text`, or -1.
qsizetype firstLine(const QString& console, const QString& text) {
    const QStringList lines = console.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(text)) return i;
    return -1;
}

TEST(InteropPppd, UnitComesOnLineWithPppdsAddressAndKeepsTheCallThroughItsEchoRequests) {
    QString console;
    runAgainstPppd({"silent", QStringLiteral("silent"), false, 60}, console);
}

// pppd in its default mode sends its own Configure-Request at once; the unit answers it and negotiates its
// own.
TEST(InteropPppd, PppdThatSendsItsRequestsFirst) {
    QString console;
    runAgainstPppd({"requests first", QString(), true, 20}, console);
    if (HasFatalFailure() || IsSkipped()) return;
    const qsizetype sent = firstLine(console, QStringLiteral("sent [LCP ConfReq"));
    const qsizetype received = firstLine(console, QStringLiteral("rcvd [LCP ConfReq"));
    ASSERT_GE(sent, 0) << console.toStdString();
    EXPECT_TRUE(received < 0 || sent < received) << "pppd's request went first\n" << console.toStdString();
    EXPECT_GE(firstLine(console, QStringLiteral("rcvd [LCP ConfAck")), 0) << console.toStdString();
}

// pppd with default-asyncmap rejects the unit's ACCM option; the unit asks again without it.
TEST(InteropPppd, PppdThatRejectsTheAccm) {
    QString console;
    runAgainstPppd({"default-asyncmap", QStringLiteral("silent default-asyncmap"), false, 20}, console);
    if (HasFatalFailure() || IsSkipped()) return;
    const qsizetype rejected = firstLine(console, QStringLiteral("sent [LCP ConfRej id=0x1 <asyncmap 0x0>]"));
    const qsizetype without = firstLine(console, QStringLiteral("rcvd [LCP ConfReq id=0x2]"));
    ASSERT_GE(rejected, 0) << console.toStdString();
    EXPECT_GT(without, rejected) << console.toStdString();
}

}  // namespace
}  // namespace tarvik
