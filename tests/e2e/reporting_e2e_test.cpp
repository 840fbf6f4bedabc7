// A scripted drive against the real program: NMEA sentences over UDP once a second (standing, driving,
// standing), the Internet bearer towards the dispatch-server simulator. The server must receive the start
// report, position reports by distance and the stop report, with positions that decode to the scripted
// coordinates.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>
#include <vector>

#include "simpair.h"
#include "support/scriptedvehicle.h"

namespace tarvik {
namespace {

// The report fields, decoded here from the protocol's bit layout: fields follow the type byte least
// significant bit first, in the order event, position, date, time, speed, heading, as the type's bits
// select them.
class BitReader {
public:
    BitReader(const QByteArray& bytes, int firstBit) : bytes_(bytes), bit_(firstBit) {}
    unsigned take(int width) {
        unsigned v = 0;
        for (int i = 0; i < width; ++i, ++bit_) {
            const int byte = bit_ / 8;
            if (byte >= bytes_.size()) throw std::out_of_range("report runs past its message");
            if ((static_cast<unsigned char>(bytes_[byte]) >> (bit_ % 8)) & 1) v |= 1u << i;
        }
        return v;
    }
    int bit() const { return bit_; }

private:
    QByteArray bytes_;
    int bit_;
};

struct DecodedReport {
    int type = 0, event = -1;
    bool valid = false;
    double latitude = 0, longitude = 0;
    int speed = 0;
    QByteArray text;
};

double coordinate(BitReader& in, int degreeBits) {
    const unsigned degrees = in.take(degreeBits);
    const unsigned minutes = in.take(6);
    const unsigned thousandths = in.take(10);
    const bool southOrWest = in.take(1);
    const double v = degrees + (minutes + thousandths / 1000.0) / 60.0;
    return southOrWest ? -v : v;
}

// One report starting at byte `at` of a message: its fields and the number of bytes they take with the
// type byte.
DecodedReport decodeReport(const QByteArray& message, int at, int& length) {
    DecodedReport r;
    r.type = static_cast<unsigned char>(message[at]);
    BitReader in(message, (at + 1) * 8);
    if (r.type & 0x40) r.event = static_cast<int>(in.take(8));
    if (r.type & 0x20) {
        r.valid = in.take(1);
        r.latitude = coordinate(in, 7);
        r.longitude = coordinate(in, 8);
    }
    if (r.type & 0x10) in.take(16);
    if (r.type & 0x08) in.take(17);
    if (r.type & 0x04) {
        r.speed = static_cast<int>(in.take(7));
        in.take(3);
    }
    if (r.type & 0x02) in.take(11);
    length = (in.bit() + 7) / 8 - at;
    return r;
}

// Metres between two positions, for the comparison with the script only.
double metresBetween(double lat1, double lon1, double lat2, double lon2) {
    const double k = M_PI / 180.0;
    const double x = (lon2 - lon1) * k * std::cos((lat1 + lat2) / 2 * k);
    const double y = (lat2 - lat1) * k;
    return std::sqrt(x * x + y * y) * 6371000.0;
}

struct Point {
    double latitude, longitude;
    int speed;
};

TEST(ReportingE2E, AScriptedDriveReachesTheServerAsStartPositionAndStopReports) {
    test::SimPair pair(false);
    const quint16 gpsPort = test::freeUdpPort();
    pair.start(840,
               QStringLiteral("[GPS]\r\nUDPActive=True\r\nUDPPort=%1\r\n"
                              "[REPORTING]\r\nUseStarts=True\r\nUseStops=True\r\nGoSpeed=100\r\n"
                              "StartTime=3\r\nStopSpeed=50\r\nStopTime=5\r\nCityThreshold=400\r\n"
                              "HighwayThreshold=700\r\nCityMinTime=1\r\nCityMaxTime=64800\r\n"
                              "CityDist=100\r\nUseCityDistance=True\r\nUseCityTime=False\r\n"
                              "UseHighwayTime=False\r\nUseHighwayDistance=False\r\nUseOverspeed=False\r\n"
                              "UseWaypoints=False\r\nHeadChange=0\r\n"
                              "[EMERGENCY]\r\nSendInactivity=False\r\nUsePanic=False\r\n")
                   .arg(gpsPort)
                   .toLatin1());
    ASSERT_TRUE(pair.tarvik.waitForLog("<GPS> Listening on UDP port"))
        << pair.tarvik.stderrText().toStdString();
    ASSERT_FALSE(
        pair.waitSim([](const QJsonObject& r) { return r["ev"] == "message" && r["type"] == 0; }, 20000)
            .isEmpty());

    // South-west of the equator and the prime meridian, so both hemisphere bits are exercised.
    test::ScriptedVehicle v(-33.91, -18.42);
    v.course = 45;
    QUdpSocket gps;
    std::vector<Point> sent;
    auto second = [&] {
        const QByteArray lines = QByteArray::fromStdString(v.rmc() + "\r\n" + v.gga() + "\r\n");
        gps.writeDatagram(lines, QHostAddress::LocalHost, gpsPort);
        sent.push_back({v.latitude, v.longitude, v.speed});
        pair.records("message");  // keeps the simulator's pipe read
        pair.pumpUnit(1000);
        v.step();
    };
    for (int i = 0; i < 14; ++i)  // standing: the fix is taken and the first-fix report goes
        second();
    v.speed = 20;  // 37 km/h, city mode: about 10 m a second, a position report every 100 m
    for (int i = 0; i < 40; ++i)
        second();
    v.speed = 0;
    for (int i = 0; i < 12; ++i)
        second();
    ASSERT_TRUE(pair.tarvik.waitForLog("<BUFFER> Stop Event", 5000))
        << pair.tarvik.logLines().join('\n').toStdString();
    pair.settle(2000, 20000);

    std::vector<DecodedReport> starts, stops, positions;
    for (const QJsonObject& m : pair.records("message")) {
        const QByteArray bytes = QByteArray::fromHex(m["hex"].toString().toLatin1());
        const int type = m["type"].toInt();
        if (type == 255) {
            int length = 0;
            DecodedReport r = decodeReport(bytes, 0, length);
            r.text = bytes.mid(length);
            (r.text.startsWith(QByteArray("\x20\x00\x01\x01", 4)) ? starts : stops).push_back(r);
        } else if (type == 190) {
            // Position reports merged into one message follow each other.
            for (int at = 0, length = 0; at < bytes.size(); at += length)
                positions.push_back(decodeReport(bytes, at, length));
        }
    }
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_GE(positions.size(), 3u);  // the first fix and at least two by distance

    auto nearest = [&](const DecodedReport& r) {
        double best = 1e9;
        for (const Point& p : sent)
            best = std::min(best, metresBetween(r.latitude, r.longitude, p.latitude, p.longitude));
        return best;
    };
    // A thousandth of a minute is 1.85 m of latitude: every report is at a scripted position.
    for (const std::vector<DecodedReport>* group : {&starts, &stops, &positions}) {
        for (const DecodedReport& r : *group) {
            EXPECT_TRUE(r.valid);
            EXPECT_LT(nearest(r), 3.0) << r.latitude << "," << r.longitude;
            EXPECT_LT(r.latitude, 0);
            EXPECT_LT(r.longitude, 0);
        }
    }
    // The start is where the vehicle first drove at 20 knots (one of the first scripted points at speed, as
    // the pass samples the sentences once a second); the stop where it stood at the end.
    const std::size_t firstMoving = 14;
    ASSERT_EQ(sent[firstMoving].speed, 20);
    double toStart = 1e9;
    for (std::size_t i = firstMoving; i < firstMoving + 3; ++i)
        toStart = std::min(toStart, metresBetween(starts[0].latitude, starts[0].longitude, sent[i].latitude,
                                                  sent[i].longitude));
    EXPECT_LT(toStart, 3.0);
    EXPECT_EQ(starts[0].speed, 20);
    EXPECT_EQ(starts[0].event, 32);
    EXPECT_LT(
        metresBetween(stops[0].latitude, stops[0].longitude, sent.back().latitude, sent.back().longitude),
        3.0);
    EXPECT_EQ(stops[0].speed, 0);
    EXPECT_TRUE(stops[0].text.startsWith(QByteArray("\x10\x00\x01\x00", 4)));
    EXPECT_EQ(stops[0].text.size(), 4 + 21);
    int byDistance = 0;
    for (const DecodedReport& r : positions)
        byDistance += r.speed == 20;
    EXPECT_GE(byDistance, 2);
    EXPECT_EQ(pair.violations(), "");
}

}  // namespace
}  // namespace tarvik
