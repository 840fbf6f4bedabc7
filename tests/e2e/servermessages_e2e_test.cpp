// The server's messages carried out by the real program over loopback UDP: reporting settings written to
// Tarvik.ini and answered with the values in force, the unit moved to another server address (and what it
// still takes from the server it left), and a text message logged, shown in the history file and
// acknowledged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <memory>

#include "e2e/simpair.h"
#include "version.h"

namespace tarvik {
namespace {

using test::DispatchSimProcess;
using test::fileBytes;
using test::iniValue;
using test::SimPair;

QByteArray hexBytes(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A started unit whose Device Reset and start-up report its server has taken, with nothing left in flight.
void startAndSettle(SimPair& p, const QStringList& env = {}) {
    p.tarvik.writeFile("Tarvik.ini", test::iniFor(p.unitPort, p.serverHost, p.serverPort, p.packetize, 840));
    p.tarvik.start(env);
    ASSERT_TRUE(p.tarvik.waitForLog("<SENT> Device Reset OK", 20000)) << p.tarvik.stderrText().toStdString();
    ASSERT_TRUE(p.tarvik.waitForLog("<SENT> Data Sent OK", 20000)) << p.tarvik.stderrText().toStdString();
    p.settle(500, 5000);
}

// The event-log lines so far, without their time stamps.
QStringList logTexts(SimPair& p) {
    p.pumpUnit(100);
    QStringList out;
    for (const QString& line : p.tarvik.logLines())
        out << line.mid(20);
    return out;
}

// A Settings message with values inside and outside their ranges: Tarvik.ini gets the values in force after
// clamping and the Settings Response reports the same, with the reserved bytes 0 and the version.
TEST(ServerMessagesE2E, SettingsAreClampedWrittenToTarvikIniAndReported) {
    SimPair p(true);
    ASSERT_GT(p.serverPort, 0);
    startAndSettle(p);

    // Block offsets: 0 reserved; city min/max time, distance, threshold; highway the same; rule flags 0x45
    // (city time, city distance, overspeed); overspeed, over time, stop time, stop speed, go speed; start
    // flags 0xFF (only bit 0 counts); 5 reserved; PPP time-out; buffer time; 4 reserved; start time; IP
    // check; buffer events; heading change; heading time; reserved; minimum satellites.
    p.sim->command(
        "settings 00 0000 7800 3200 f401 1e00 5802 d007 2c01 45 6400 0a00 7800 1e00 3200 ff ffffffffff 64 "
        "2c01 ffffffff 2d00 1e00 05 64 1400 ff 14");
    QJsonObject response = p.waitSim(
        [](const QJsonObject& r) { return r["ev"] == "message" && r["type"].toInt() == 32; }, 20000);
    ASSERT_FALSE(response.isEmpty()) << p.tarvik.stderrText().toStdString();

    const QByteArray expected =
        QByteArray("\x20\x21", 2) + char(kVersionMajor) + char(kVersionMinor) +
        hexBytes(
            "00 0100 7800 6400 f401 1e00 5802 d007 f401 45 a000 0a00 7800 1e00 3200 01 0000000000 3c "
            "2c01 00000000 2d00 3c00 02 5a 1400 00 0c");
    ASSERT_EQ(expected.size(), 55);
    EXPECT_EQ(response["hex"].toString().toLatin1(), expected.toHex());

    const QByteArray ini = fileBytes(p.tarvik.folder() + "/Tarvik.ini");
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } keys[] = {
        {"REPORTING", "CityMinTime", "1"},
        {"REPORTING", "CityMaxTime", "120"},
        {"REPORTING", "CityDist", "100"},
        {"REPORTING", "CityThreshold", "500"},
        {"REPORTING", "HighwayMinTime", "30"},
        {"REPORTING", "HighwayMaxTime", "600"},
        {"REPORTING", "HighwayDist", "2000"},
        {"REPORTING", "HighwayThreshold", "500"},
        {"REPORTING", "UseCityTime", "True"},
        {"REPORTING", "UseHighwayTime", "False"},
        {"REPORTING", "UseCityDistance", "True"},
        {"REPORTING", "UseHighwayDistance", "False"},
        {"REPORTING", "UseWaypoints", "False"},
        {"REPORTING", "UseOverspeed", "True"},
        {"REPORTING", "UseStops", "False"},
        {"REPORTING", "UseStarts", "True"},
        {"REPORTING", "OverSpeed", "160"},
        {"REPORTING", "OverTime", "10"},
        {"REPORTING", "StopTime", "120"},
        {"REPORTING", "StopSpeed", "30"},
        {"REPORTING", "GoSpeed", "50"},
        {"GS", "PPPTimeout", "60"},
        {"REPORTING", "Buffer", "300"},
        {"REPORTING", "StartTime", "45"},
        {"IP", "Check", "60"},
        {"REPORTING", "BufferEvents", "2"},
        {"REPORTING", "HeadChange", "90"},
        {"REPORTING", "HeadTime", "20"},
        {"GENERAL", "MinSats", "12"},
    };
    for (const auto& k : keys)
        EXPECT_EQ(iniValue(ini, k.section, k.key), k.value) << k.section << " " << k.key;
    // The keys the unit was started with are still there.
    EXPECT_EQ(iniValue(ini, "GENERAL", "DeviceID"), "1.200.7");
    EXPECT_EQ(iniValue(ini, "CDPD", "ReceivePort"), QString::number(p.unitPort));

    const QStringList texts = logTexts(p);
    EXPECT_TRUE(texts.contains("<RX> Internet Settings")) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains("<BUFFER> Settings Response"));
    EXPECT_EQ(p.violations(), "");
}

// A text from the server is logged, written to the message history as received from the server, and
// acknowledged (the server sees it delivered).
TEST(ServerMessagesE2E, ATextMessageIsLoggedShownAndAcknowledged) {
    SimPair p(true);
    ASSERT_GT(p.serverPort, 0);
    startAndSettle(p, {"APPDATA=" + p.tarvik.folder()});

    p.sim->command("text Please call the depot");
    QJsonObject queued = p.waitSim("queued", 5000);
    ASSERT_FALSE(queued.isEmpty());
    QJsonObject delivered = p.waitSim("delivered", 10000);
    ASSERT_FALSE(delivered.isEmpty()) << p.tarvik.stderrText().toStdString();
    EXPECT_EQ(delivered["id"], queued["id"]);
    EXPECT_EQ(delivered["transmissions"].toInt(), 1);

    const QStringList texts = logTexts(p);
    EXPECT_TRUE(texts.contains("<RX> Internet Text Message")) << texts.join('\n').toStdString();
    const QByteArray history = fileBytes(p.tarvik.folder() + "/tarvik_messages.txt");
    EXPECT_TRUE(history.contains(" RECEIVED from Server---\r\nPlease call the depot\r\n")) << history.data();
    p.pumpUnit(500);
    EXPECT_EQ(p.records("frame-out").size(), 1u);  // acknowledged the first time: never sent again
    EXPECT_EQ(p.violations(), "");
}

// On a new user account the data folder does not exist yet: the default history file's folder is made
// (for the user alone) before the first write, and the text reaches the file.
TEST(ServerMessagesE2E, TheHistoryIsWrittenIntoADataFolderThatDidNotExist) {
    SimPair p(true);
    ASSERT_GT(p.serverPort, 0);
    const QString data = p.tarvik.folder() + "/home/.local/share";
    ASSERT_FALSE(QFileInfo::exists(p.tarvik.folder() + "/home"));
    startAndSettle(p, {"APPDATA=", "XDG_DATA_HOME=" + data});
    ASSERT_TRUE(
        p.logCount("<INFO> Message history will be written to file '" + data + "/tarvik_messages.txt'"));

    p.sim->command("text Please call the depot");
    ASSERT_FALSE(p.waitSim("delivered", 10000).isEmpty()) << p.tarvik.stderrText().toStdString();
    const QByteArray history = fileBytes(data + "/tarvik_messages.txt");
    EXPECT_TRUE(history.contains(" RECEIVED from Server---\r\nPlease call the depot\r\n")) << history.data();
    EXPECT_EQ(p.logCount("Cannot write to message log"), 0);
    for (const QString& folder : {p.tarvik.folder() + "/home", p.tarvik.folder() + "/home/.local", data}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0) << folder.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
    }
}

// Without an audio device (here: a sound server address that leads nowhere) the texts arrive as ever and
// the terminal stays silent: it looks for an audio output once and prints nothing about the missing one.
TEST(ServerMessagesE2E, TextsWithoutAnAudioDeviceMakeNoNoise) {
    SimPair p(true);
    ASSERT_GT(p.serverPort, 0);
    const QString runtime = p.tarvik.folder() + "/runtime";
    QDir().mkpath(runtime);
    startAndSettle(p, {"APPDATA=" + p.tarvik.folder(), "PULSE_SERVER=unix:" + p.tarvik.folder() + "/no-sound",
                       "XDG_RUNTIME_DIR=" + runtime});
    for (const char* text : {"text First", "text Second"}) {
        p.sim->command(text);
        ASSERT_FALSE(p.waitSim("delivered", 10000).isEmpty()) << p.tarvik.stderrText().toStdString();
    }
    ASSERT_EQ(p.records("delivered").size(), 2u);
    EXPECT_EQ(logTexts(p).count("<RX> Internet Text Message"), 2);
    for (const QByteArray& line : p.tarvik.stderrText().split('\n')) {
        const QByteArray lower = line.toLower();
        EXPECT_FALSE(lower.contains("pulseaudio") || lower.contains("pa_context") || lower.contains("audio"))
            << line.toStdString();
    }
}

// The unit starts with its server on 127.0.0.2. A Server IP Settings message from there moves it to
// 127.0.0.1 (a second server on the same port): Tarvik.ini holds the new address and the old one as the
// previous address, and the reply goes to both. From then on the old server is only heard for its
// server-address messages: a text and a Settings Request from there are logged as unknown and otherwise
// ignored (neither shown, answered nor acknowledged), a Server IP Request is answered and a Server IP
// Settings message sets the addresses without changing the previous one.
TEST(ServerMessagesE2E, AServerAddressMessageMovesTheUnitAndTheOldServerKeepsOnlyAddressMessages) {
    std::unique_ptr<SimPair> p;
    std::unique_ptr<DispatchSimProcess> next;
    for (int attempt = 0; attempt < 5 && !next; ++attempt) {
        p = std::make_unique<SimPair>(true, QStringList{}, "127.0.0.2");
        ASSERT_GT(p->serverPort, 0);
        // The new server on the same port of 127.0.0.1 (taken by another program now and then: try again).
        auto candidate =
            std::make_unique<DispatchSimProcess>(p->simArgsFor(QString("127.0.0.1:%1").arg(p->serverPort)));
        if (candidate->waitReady() == p->serverPort) next = std::move(candidate);
    }
    ASSERT_TRUE(next);
    DispatchSimProcess& old = *p->sim;
    startAndSettle(*p, {"APPDATA=" + p->tarvik.folder()});

    // Waits for a record of `sim` while the other processes' output keeps being read.
    auto waitOn = [&](DispatchSimProcess& sim, const std::function<bool(const QJsonObject&)>& match,
                      int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QJsonObject r = sim.waitFor(match, 100);
            if (!r.isEmpty()) return r;
            p->pumpUnit(0);
            old.records();
            next->records();
        }
        return QJsonObject();
    };
    auto serverIpReply = [](const char* hex) {
        return [hex](const QJsonObject& r) {
            return r["ev"] == "message" && r["type"].toInt() == 36 && r["hex"].toString() == hex;
        };
    };
    auto ini = [&](const char* section, const QString& prefix) {
        const QByteArray file = fileBytes(p->tarvik.folder() + "/Tarvik.ini");
        QStringList octets;
        for (int i = 1; i <= 4; ++i)
            octets << iniValue(file, section, prefix + QString::number(i));
        return octets.join('.');
    };

    // The move, from the server in force.
    old.command("server-ip 127.0.0.1");
    const QJsonObject move = old.waitFor("queued");
    ASSERT_FALSE(move.isEmpty());
    EXPECT_FALSE(waitOn(*next, serverIpReply("247f0000017f000001"), 10000).isEmpty())
        << p->tarvik.stderrText().toStdString();
    EXPECT_FALSE(waitOn(old, serverIpReply("247f0000017f000001"), 5000).isEmpty());
    // The acknowledgement of the move travelled with the reply, so the old server saw it too (and the new
    // one an acknowledgement that matches none of its frames).
    const std::vector<QJsonObject> delivered = old.records("delivered");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["id"], move["id"]);
    EXPECT_EQ(ini("IP", "Address"), "127.0.0.1");
    EXPECT_EQ(ini("IP", "PrevAddress"), "127.0.0.2");
    EXPECT_EQ(ini("IP", "GSAddress"), "127.0.0.1");
    EXPECT_TRUE(logTexts(*p).contains("<RX> Internet Server IP Settings"));

    // The old server, now the previous one: every message as a single frame, never acknowledged.
    old.command("once 1 0x40 48656c6c6f");  // a text
    ASSERT_TRUE(p->tarvik.waitForLog("<RX> Internet Unknown Packet 64 (From Backup)", 5000));
    old.command("once 2 33");  // a Settings Request
    ASSERT_TRUE(p->tarvik.waitForLog("<RX> Internet Unknown Packet 33 (From Backup)", 5000));
    old.command("once 3 37");  // a Server IP Request: answered to both servers
    ASSERT_TRUE(p->tarvik.waitForLog("<RX> Internet Server IP Request (From Backup)", 5000));
    EXPECT_FALSE(waitOn(*next, serverIpReply("247f0000017f000001"), 10000).isEmpty());
    // Server IP Settings with a separate Globalstar-path address: taken, the previous address kept.
    old.command("once 0 36 7f000001 7f000009");
    ASSERT_TRUE(p->tarvik.waitForLog("<RX> Internet Server IP Settings (From Backup)", 5000));
    EXPECT_FALSE(waitOn(*next, serverIpReply("247f0000017f000009"), 10000).isEmpty());
    EXPECT_FALSE(waitOn(old, serverIpReply("247f0000017f000009"), 5000).isEmpty());
    EXPECT_EQ(ini("IP", "Address"), "127.0.0.1");
    EXPECT_EQ(ini("IP", "GSAddress"), "127.0.0.9");
    EXPECT_EQ(ini("IP", "PrevAddress"), "127.0.0.2");
    p->pumpUnit(500);

    // Nothing else came of the old server's messages: no text shown, no Settings Response, and no
    // acknowledgement of any of its single frames.
    EXPECT_FALSE(fileBytes(p->tarvik.folder() + "/tarvik_messages.txt").contains("RECEIVED"));
    EXPECT_EQ(logTexts(*p).count("<BUFFER> Settings Response"), 0);
    EXPECT_EQ(old.records("ack-in").size(), 1u);  // the move's, above
    for (DispatchSimProcess* sim : {&old, next.get()}) {
        for (const QJsonObject& r : sim->records("message"))
            EXPECT_NE(r["type"].toInt(), 32);
        std::string violations;
        for (const QJsonObject& r : sim->records("violation"))
            violations += r["what"].toString().toStdString();
        EXPECT_EQ(violations, "");
    }
}

}  // namespace
}  // namespace tarvik
