// tarvik-globalstar-sim: the unit's Globalstar modem and the network behind it, on a pseudo-terminal, for
// the end-to-end tests of the terminal. The unit's UDP datagrams are relayed to a dispatch server on a
// loopback port (normally tarvik-dispatch-sim) and its answers back into the call; in relay mode a real PPP
// peer on another terminal (pppd in a qemu guest) is the network, and the unit's datagrams come from that
// guest on a second terminal. Line commands on stdin, one JSON record per line on stdout (see README.md in
// this folder).

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "globalstar/network.h"
#include "ptyline.h"
#include "simconsole.h"

namespace gssim {
namespace {

constexpr const char* kUsage =
    "usage: tarvik-globalstar-sim --server 127.0.0.1:PORT [--lines FILE] [--unit-ip 10.64.0.23]\n"
    "                             [--rssi 3] [--service yes|no] [--registered yes|no] [--connect-ms 500]\n"
    "                             [--echo-ms 3000] [--lifetime 600] [--relay TTY [--datagrams TTY]]\n";

// Opens a terminal device (the host side of a qemu serial port) in raw mode, not blocking; -1 on failure.
int openRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// Writes everything, waiting up to a second at a time while the descriptor is full.
void writeAll(int fd, const Bytes& b) {
    std::size_t done = 0;
    while (done < b.size()) {
        const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
    }
}

int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    auto sink = [&clock](const Record& r) { printLine(r.json(clock.elapsed())); };

    Options options;
    std::string serverHost;
    int serverPort = 0;
    std::string linesFile;
    std::string relayPath, datagramsPath;
    int lifetime = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        bool ok = i + 1 < argc;
        if (arg == "--server") {
            const std::size_t colon = value.rfind(':');
            ok = ok && colon != std::string::npos && value.rfind("127.", 0) == 0;
            if (ok) serverHost = value.substr(0, colon), serverPort = std::atoi(value.c_str() + colon + 1);
        } else if (arg == "--lines") {
            linesFile = value;
        } else if (arg == "--unit-ip") {
            const auto a = parseAddress(value);
            ok = ok && a.has_value();
            if (ok) options.unitAddress = *a;
        } else if (arg == "--rssi") {
            options.rssi = std::atoi(value.c_str());
        } else if (arg == "--service" || arg == "--registered") {
            ok = ok && (value == "yes" || value == "no");
            (arg == "--service" ? options.service : options.registered) = value == "yes";
        } else if (arg == "--connect-ms") {
            options.connectMs = std::atoi(value.c_str());
        } else if (arg == "--echo-ms") {
            options.echoMs = std::atoi(value.c_str());
        } else if (arg == "--relay") {
            relayPath = value;
            options.relay = true;
        } else if (arg == "--datagrams") {
            datagramsPath = value;
        } else if (arg == "--lifetime") {
            lifetime = std::atoi(value.c_str());
        } else {
            ok = false;
        }
        if (!ok) {
            sink(Record("error").add("what", "bad option " + arg));
            std::fputs(kUsage, stderr);
            return 2;
        }
        ++i;
    }
    if (serverPort <= 0 || serverPort > 65535) {
        sink(Record("error").add("what", "--server 127.x.x.x:PORT is required"));
        std::fputs(kUsage, stderr);
        return 2;
    }

    if (!datagramsPath.empty() && relayPath.empty()) {
        sink(Record("error").add("what", "--datagrams needs --relay"));
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Relay mode: the real peer's terminal and the guest's datagram channel.
    const int peer = relayPath.empty() ? -1 : openRaw(relayPath);
    const int datagrams = datagramsPath.empty() ? -1 : openRaw(datagramsPath);
    if ((!relayPath.empty() && peer < 0) || (!datagramsPath.empty() && datagrams < 0)) {
        sink(Record("error").add(
            "what", "cannot open " + (peer < 0 ? relayPath : datagramsPath) + ": " + std::strerror(errno)));
        return 3;
    }

    // The modem's line: the unit opens its slave.
    PtyLine modemLine;
    if (std::string error; !modemLine.open(error)) {
        sink(Record("error").add("what", error));
        return 3;
    }
    const int master = modemLine.master;
    const std::string pty = modemLine.path;

    QUdpSocket relay;
    if (!relay.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0)) {
        sink(Record("error").add("what", "bind: " + relay.errorString().toStdString()));
        return 3;
    }

    Network network(options);
    network.record = sink;
    network.toUnit = [&](const Bytes& b) {
        std::size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(master, b.data() + done, b.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
    };
    network.toServer = [&](const Bytes& payload, const Address&, int, int) {
        relay.writeDatagram(reinterpret_cast<const char*>(payload.data()), qint64(payload.size()),
                            QHostAddress(QString::fromStdString(serverHost)), quint16(serverPort));
    };
    // The modem lines as the unit's serial port reads them in tests: written whole, then renamed.
    network.lines = [&](bool cts, bool cd) {
        if (linesFile.empty()) return;
        const std::string temp = linesFile + ".tmp";
        {
            std::ofstream out(temp, std::ios::trunc);
            out << (cts ? "CTS " : "") << (cd ? "CD" : "") << "\n";
        }
        std::rename(temp.c_str(), linesFile.c_str());
    };

    QObject::connect(&relay, &QUdpSocket::readyRead, [&] {
        for (int i = 0; i < 1000 && relay.hasPendingDatagrams(); ++i) {
            const QNetworkDatagram d = relay.receiveDatagram();
            if (!d.isValid()) break;
            const QByteArray data = d.data();
            const Bytes payload(data.begin(), data.end());
            if (datagrams >= 0) {
                // To the guest, which sends it to the unit from the address the unit sent to.
                writeAll(datagrams, DatagramFramer::frame(payload));
                sink(Record("guest-out").add("len", (long long)payload.size()).hex("hex", payload));
            } else {
                network.fromServer(payload, clock.elapsed());
            }
        }
    });

    // Relay mode: the peer's bytes, and the datagrams the guest took from the unit.
    network.toPeer = [&](const Bytes& b) {
        if (peer >= 0) writeAll(peer, b);
    };
    std::unique_ptr<QSocketNotifier> peerNotifier, datagramNotifier;
    if (peer >= 0) {
        peerNotifier = std::make_unique<QSocketNotifier>(peer, QSocketNotifier::Read);
        QObject::connect(peerNotifier.get(), &QSocketNotifier::activated, [&] {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n > 0) network.fromPeer(Bytes(buffer, buffer + n), clock.elapsed());
            // The far side is gone (qemu ended): stop listening rather than spin.
            if (n == 0 || (n < 0 && errno == EIO)) peerNotifier->setEnabled(false);
        });
    }
    DatagramFramer framer;
    if (datagrams >= 0) {
        datagramNotifier = std::make_unique<QSocketNotifier>(datagrams, QSocketNotifier::Read);
        QObject::connect(datagramNotifier.get(), &QSocketNotifier::activated, [&] {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(datagrams, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno == EIO)) datagramNotifier->setEnabled(false);
            if (n <= 0) return;
            const std::size_t skippedBefore = framer.skipped();
            for (const Bytes& d : framer.feed(Bytes(buffer, buffer + n))) {
                sink(Record("guest-in").add("len", (long long)d.size()).hex("hex", d));
                relay.writeDatagram(reinterpret_cast<const char*>(d.data()), qint64(d.size()),
                                    QHostAddress(QString::fromStdString(serverHost)), quint16(serverPort));
            }
            if (framer.skipped() != skippedBefore)
                sink(Record("guest-bad").add("skipped", (long long)(framer.skipped() - skippedBefore)));
        });
    }

    QSocketNotifier line(master, QSocketNotifier::Read);
    QObject::connect(&line, &QSocketNotifier::activated, [&] {
        std::uint8_t buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) network.fromUnit(Bytes(buffer, buffer + n), clock.elapsed());
    });

    auto finish = [&](const char* reason) {
        sink(Record("exit").add("reason", std::string(reason)));
        app.quit();
    };

    StdinCommands input(
        [&](const std::string& command) {
            if (command == "quit") return false;
            std::string error;
            const bool ok = network.command(command, clock.elapsed(), error);
            Record r("command");
            r.add("ok", ok);
            if (!ok) r.add("error", error);
            sink(r);
            return true;
        },
        finish);

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { network.tick(clock.elapsed()); });
    ticker.start(20);
    QTimer::singleShot(lifetime * 1000, &app, [&] { finish("lifetime"); });

    network.start(clock.elapsed());
    sink(Record("ready")
             .add("pty", pty)
             .add("relay", (long long)relay.localPort())
             .add("server", serverHost + ":" + std::to_string(serverPort))
             .add("peer", relayPath)
             .add("datagrams", datagramsPath)
             .add("pid", (long long)::getpid()));
    const int status = app.exec();
    peerNotifier.reset();
    datagramNotifier.reset();
    if (peer >= 0) ::close(peer);
    if (datagrams >= 0) ::close(datagrams);
    modemLine.hangUp();
    return status;
}

}  // namespace
}  // namespace gssim

int main(int argc, char** argv) {
    return gssim::run(argc, argv);
}
