// The emergency end to end: the real program on a desktop of its own (Xvfb, openbox) with its Internet
// bearer towards the dispatch-server simulator and a GPS fix by UDP; the panic key pressed with xdotool
// while another program is in front. The server must receive the emergency notices, each with the fix it
// was raised at, and the unit must see them delivered.
#include <gtest/gtest.h>

#include <QUdpSocket>

#include "e2e/simpair.h"
#include "support/xsession.h"

namespace tarvik::test {
namespace {

// The fields of an event report (type 254) as the server reads them: bit fields least significant bit
// first, from the byte after the type byte: event code (8), valid (1), latitude degrees (7), minutes (6),
// thousandths (10), south (1), longitude degrees (8), minutes (6), thousandths (10), west (1), day (5),
// month (4), year (7), hour (5), minute (6), second (6), knots (7), sector (3), heading (9), two bits;
// then the text.
struct EventReport {
    int type = 0, eventCode = 0, valid = 0;
    int latDeg = 0, latMin = 0, latThou = 0, south = 0, lonDeg = 0, lonMin = 0, lonThou = 0, west = 0;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    QByteArray text;
};

EventReport decodeEventReport(const QByteArray& m) {
    EventReport r;
    if (m.size() < 15) return r;
    r.type = static_cast<unsigned char>(m[0]);
    int bit = 8;
    auto take = [&](int width) {
        int v = 0;
        for (int i = 0; i < width; ++i, ++bit)
            v |= ((static_cast<unsigned char>(m[bit / 8]) >> (bit % 8)) & 1) << i;
        return v;
    };
    r.eventCode = take(8);
    r.valid = take(1);
    r.latDeg = take(7), r.latMin = take(6), r.latThou = take(10), r.south = take(1);
    r.lonDeg = take(8), r.lonMin = take(6), r.lonThou = take(10), r.west = take(1);
    r.day = take(5), r.month = take(4), r.year = take(7);
    r.hour = take(5), r.minute = take(6), r.second = take(6);
    take(7 + 3 + 9 + 2);
    r.text = m.mid(bit / 8);
    return r;
}

QByteArray nmea(const QByteArray& body) {
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

TEST(EmergencyEndToEnd, ThePanicKeysNoticesReachTheServerWithTheFix) {
    XSession desktop;
    ASSERT_TRUE(desktop.ok()) << desktop.error().toStdString();

    SimPair pair(true);
    const quint16 gpsPort = freeUdpPort();
    pair.start(
        840,
        QStringLiteral(
            "[GPS]\r\nUDPActive=1\r\nUDPPort=%1\r\n[EMERGENCY]\r\nDelay=0\r\nUsePanicKey=1\r\nKey=7\r\n")
            .arg(gpsPort)
            .toLatin1(),
        {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + desktop.display()});
    ASSERT_TRUE(pair.tarvik.waitForLog("<SENT> Device Reset OK", 30000))
        << pair.tarvik.stderrText().toStdString();
    EXPECT_EQ(pair.logCount("Could not register Hotkey"), 0);

    // A fix: 48 deg 07.500' N, 11 deg 30.000' E (exact in binary) at 09:41:05 UTC on 17 December 2026.
    QUdpSocket gps;
    const QByteArray rmc = nmea("GPRMC,094105,A,4807.500,N,01130.000,E,000.0,000.0,171226,,");
    ASSERT_TRUE(pair.tarvik.waitForLog("<GPS> Listening on UDP port", 10000));
    gps.writeDatagram(rmc, QHostAddress::LocalHost, gpsPort);

    ForeignWindow other(desktop.display(), QStringLiteral("Other program"));
    desktop.xdotool({"windowactivate", "--sync", QString::number(other.id())});
    pair.pumpUnit(300);  // the fix is taken
    desktop.xdotool({"key", "F7"});

    const auto notice = [&](const char* text) {
        return pair.waitSim(
            [&](const QJsonObject& r) {
                return r["ev"].toString() == "message" && r["type"].toInt() == 254 &&
                       r["text"].toString().endsWith(QLatin1String(text));
            },
            20000);
    };
    const QJsonObject on = notice("Emergency Trigger On");
    ASSERT_FALSE(on.isEmpty()) << "the server never received the emergency";
    // The window manager activates the unit's window in its own time.
    QString active;
    for (int i = 0; i < 100 && active != "Tarvik"; ++i, pair.pumpUnit(100))
        active = desktop.xdotool({"getwindowname", QString::number(desktop.activeWindow())});
    EXPECT_EQ(active.toStdString(), "Tarvik") << "the unit's window was not brought to the front";

    const EventReport r = decodeEventReport(QByteArray::fromHex(on["hex"].toString().toLatin1()));
    EXPECT_EQ(r.type, 254);
    EXPECT_EQ(r.eventCode, 1);
    EXPECT_EQ(r.text, "Emergency Trigger On");
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(std::vector<int>({r.latDeg, r.latMin, r.latThou, r.south}), std::vector<int>({48, 7, 500, 0}));
    EXPECT_EQ(std::vector<int>({r.lonDeg, r.lonMin, r.lonThou, r.west}), std::vector<int>({11, 30, 0, 0}));
    EXPECT_EQ(std::vector<int>({r.day, r.month, r.year, r.hour, r.minute, r.second}),
              std::vector<int>({17, 12, 26, 9, 41, 5}));

    // Delivered: logged and shown as a sent message; it was kept in the outbox until then.
    EXPECT_TRUE(pair.tarvik.waitForLog("<SENT> Message Sent OK", 10000));
    EXPECT_EQ(pair.logCount("<BUFFER> Emergency Trigger On"), 1);
    EXPECT_TRUE(pair.outboxGone(10000));

    // The key again: off, and the server is told.
    desktop.xdotool({"key", "F7"});
    const QJsonObject off = notice("Emergency Trigger Off");
    ASSERT_FALSE(off.isEmpty());
    const EventReport r2 = decodeEventReport(QByteArray::fromHex(off["hex"].toString().toLatin1()));
    EXPECT_EQ(r2.eventCode, 1);
    EXPECT_EQ(r2.text, "Emergency Trigger Off");
    EXPECT_EQ(pair.messages(254).size(), 2u);
    EXPECT_EQ(pair.violations(), "");
}

}  // namespace
}  // namespace tarvik::test
