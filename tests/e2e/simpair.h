#pragma once

// A unit and its server for the end-to-end tests: the dispatch-server simulator on a free loopback port and
// the real program from a fresh program folder whose Tarvik.ini turns the Internet bearer on towards it.

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QStringList>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/dispatchsimprocess.h"
#include "support/tarvikprocess.h"

namespace tarvik::test {

inline quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}

// The Tarvik.ini of a unit with the device ID 1.200.7 whose Internet bearer listens on `unitPort` and sends
// to `serverHost`:`serverPort`; `more` is appended as it stands.
inline QByteArray iniFor(quint16 unitPort, const QString& serverHost, quint16 serverPort, bool packetize,
                         int check, const QByteArray& more = {}) {
    const QStringList octets = serverHost.split('.');
    return QStringLiteral(
               "[GENERAL]\r\nDeviceID=1.200.7\r\n"
               "[CDPD]\r\nActive=1\r\nReceivePort=%1\r\nTransmitPort=%2\r\nPacketize=%3\r\n"
               "[IP]\r\nAddress1=%4\r\nAddress2=%5\r\nAddress3=%6\r\nAddress4=%7\r\nCheck=%8\r\n")
               .arg(unitPort)
               .arg(serverPort)
               .arg(packetize ? 1 : 0)
               .arg(octets.value(0), octets.value(1), octets.value(2), octets.value(3))
               .arg(check)
               .toLatin1() +
           more;
}

// The value of [section] key in an INI file's bytes (names without regard to case, the first entry wins);
// a null string when it is not there. Read here on its own, not with the program's reader.
inline QString iniValue(const QByteArray& file, const QString& section, const QString& key) {
    QString current;
    for (QByteArray raw : file.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || current.compare(section, Qt::CaseInsensitive) != 0) continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return line.mid(eq + 1).trimmed();
    }
    return {};
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct SimPair {
    quint16 unitPort = freeUdpPort();
    bool packetize;
    QString serverHost;
    std::unique_ptr<DispatchSimProcess> sim;
    TarvikProcess tarvik;
    quint16 serverPort = 0;

    // The simulator listens on `host` (a loopback address) on a free port and answers only the unit.
    explicit SimPair(bool packetizeOn, const QStringList& simArgs = {}, const QString& host = "127.0.0.1")
        : packetize(packetizeOn), serverHost(host) {
        sim = std::make_unique<DispatchSimProcess>(simArgsFor(host + ":0") + simArgs);
        serverPort = sim->waitReady();
    }

    // The arguments of a simulator listening on `listen` for this unit.
    QStringList simArgsFor(const QString& listen) const {
        return {"--listen", listen,    "--unit",      QString("127.0.0.1:%1").arg(unitPort),
                "--device", "1.200.7", "--packetize", packetize ? "on" : "off"};
    }

    void start(int check = 840, const QByteArray& moreIni = {}, const QStringList& extraEnv = {}) {
        tarvik.writeFile("Tarvik.ini", iniFor(unitPort, serverHost, serverPort, packetize, check, moreIni));
        tarvik.start(extraEnv);
    }

    // Waits for a simulator record while the unit's output keeps being read (so its pipe never fills).
    QJsonObject waitSim(const std::function<bool(const QJsonObject&)>& match, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QJsonObject r = sim->waitFor(match, 200);
            if (!r.isEmpty()) return r;
            pumpUnit(0);
        }
        return {};
    }
    QJsonObject waitSim(const QString& ev, int timeoutMs) {
        return waitSim([&](const QJsonObject& r) { return r["ev"].toString() == ev; }, timeoutMs);
    }

    // Waits until no datagram has passed either way for `quietMs`.
    void settle(int quietMs, int timeoutMs) {
        QElapsedTimer total, quiet;
        total.start();
        quiet.start();
        while (quiet.elapsed() < quietMs && total.elapsed() < timeoutMs) {
            QJsonObject r = sim->waitFor(
                [](const QJsonObject& r) {
                    const QString ev = r["ev"].toString();
                    return ev == "datagram-in" || ev == "datagram-out";
                },
                100);
            if (!r.isEmpty()) quiet.restart();
            pumpUnit(0);
        }
    }
    // Every record the simulator has written so far.
    std::vector<QJsonObject> records(const QString& ev) {
        while (sim->process().waitForReadyRead(20)) {
        }
        return sim->records(ev);
    }

    // Reads what the unit has written for `ms` (a QProcess reads its pipes only while it is waited on).
    void pumpUnit(int ms) {
        QElapsedTimer t;
        t.start();
        do {
            tarvik.process().waitForReadyRead(10);
        } while (t.elapsed() < ms);
        tarvik.logLines();
    }
    int logCount(const QString& text) {
        pumpUnit(20);
        int n = 0;
        for (const QString& line : tarvik.logLines())
            n += line.contains(text);
        return n;
    }
    bool outboxGone(int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (!QFile::exists(tarvik.folder() + "/outbox.dat")) return true;
            pumpUnit(50);
        }
        return false;
    }
    std::vector<QJsonObject> messages(int type) {
        std::vector<QJsonObject> out;
        for (const QJsonObject& r : records("message"))
            if (r["type"].toInt() == type) out.push_back(r);
        return out;
    }
    std::string violations() {
        std::string out;
        for (const QJsonObject& r : records("violation"))
            out += r["what"].toString().toStdString() + "; ";
        return out;
    }
};

}  // namespace tarvik::test
