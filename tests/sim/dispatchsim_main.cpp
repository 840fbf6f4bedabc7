// tarvik-dispatch-sim: a dispatch server on a loopback UDP port, for the end-to-end tests of the terminal.
// Line commands on stdin, one JSON record per line on stdout (see README.md in this folder).

#include <fcntl.h>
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
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dispatch/commands.h"
#include "dispatch/dispatchserver.h"
#include "dispatch/framing.h"
#include "dispatch/record.h"
#include "ptyline.h"
#include "simconsole.h"

namespace dispatchsim {
namespace {

// Runs the simulator as one Qt event loop around a single DispatchServer. Arguments fill a Config,
// run() opens a loopback UDP socket or, for RF, a pseudo-terminal, and the bytes that arrive there
// go to the server with the elapsed milliseconds. The server answers through a callback that
// writes to the same socket or line. Stdin commands and a timer drive the same server object, and
// records go to stdout. The ready record is printed once all this is connected.
constexpr const char* kUsage =
    "usage: tarvik-dispatch-sim [--listen 127.0.0.1:4004] [--unit 127.0.0.1:PORT] [--device a.b.c]\n"
    "                           [--packetize on|off] [--retransmit-ms 3000] [--max-transmissions 100]\n"
    "                           [--fragment 255] [--max-frameset 1020] [--unit-max-frameset 1020]\n"
    "                           [--lifetime 600] [--transport udp|rf] [--save-files DIR]\n";

// An option that is not given keeps its default here. run() still changes the server part when rf
// is set, so the parsed values are not final until then.
struct Config {
    Endpoint listen{"127.0.0.1", 4004};
    ServerOptions server;
    CoreOptions core;
    int lifetimeSeconds = 600;
    bool rf = false;        // the RF radio: framed bytes over a pseudo-terminal instead of UDP
    std::string saveFiles;  // where received files are written
};

// Returns an error text, or an empty one when the arguments are good.
std::string parseArguments(const QStringList& args, Config& config) {
    // Options come in pairs of name and value. A name at the very end is refused before it is
    // looked up, so a lone "--help" gives "missing value for --help".
    for (int i = 1; i < args.size(); ++i) {
        const std::string name = args[i].toStdString();
        if (i + 1 >= args.size()) return "missing value for " + name;
        const std::string value = args[++i].toStdString();
        long long n = 0;
        if (name == "--listen") {
            auto e = parseLoopbackEndpoint(value);
            if (!e) return "--listen needs a loopback address:port";
            config.listen = *e;
        } else if (name == "--unit") {
            auto e = parseLoopbackEndpoint(value);
            // Port 0 is refused here because nothing can be sent to it. --listen accepts it and
            // lets the system pick a port.
            if (!e || e->port == 0) return "--unit needs a loopback address:port";
            config.server.unit = *e;
        } else if (name == "--device") {
            auto id = parseDeviceId(value);
            if (!id) return "--device needs a.b.c with parts 0..255";
            config.server.deviceId = *id;
        } else if (name == "--packetize") {
            if (value != "on" && value != "off") return "--packetize on|off";
            config.server.packetize = value == "on";
        } else if (name == "--retransmit-ms" && readNumber(value, 1, 3600000, n)) {
            config.core.retransmitMs = n;
        } else if (name == "--max-transmissions" && readNumber(value, 0, 1000000, n)) {
            config.core.maxTransmissions = static_cast<int>(n);
        } else if (name == "--fragment" && readNumber(value, 1, 255, n)) {
            config.core.maxFragment = static_cast<std::size_t>(n);
        } else if (name == "--max-frameset" && readNumber(value, 7, 65000, n)) {
            config.core.maxFrameSet = static_cast<std::size_t>(n);
        } else if (name == "--unit-max-frameset" && readNumber(value, 1, 65000, n)) {
            config.core.unitMaxFrameSet = static_cast<std::size_t>(n);
        } else if (name == "--lifetime" && readNumber(value, 1, 86400, n)) {
            config.lifetimeSeconds = static_cast<int>(n);
        } else if (name == "--save-files") {
            if (value.empty()) return "--save-files needs a folder";
            config.saveFiles = value;
        } else if (name == "--transport") {
            if (value != "udp" && value != "rf") return "--transport udp|rf";
            config.rf = value == "rf";
        } else {
            return "bad option " + name + " " + value;
        }
    }
    return {};
}

int run(int argc, char** argv) {
    // The application object must exist before the socket, notifiers and timers below, which
    // depend on its event loop.
    QCoreApplication app(argc, argv);
    Config config;
    if (std::string error = parseArguments(app.arguments(), config); !error.empty()) {
        printLine(Record("error").set("what", error).json());
        std::fputs(kUsage, stderr);
        return 2;
    }

    // One clock stamps the records and supplies the server's notion of now, so times in the output
    // can be compared with the server's own timing.
    QElapsedTimer clock;
    clock.start();
    RecordSink sink = [&clock](const Record& r) { printLine(r.json(clock.elapsed())); };

    // A serial line has no datagram borders, so frames are the one way to find where a message
    // ends. This overrides "--packetize off" wherever it stood in the arguments.
    if (config.rf) {
        config.server.stream = true;
        config.server.packetize = true;
    }
    // The line and the socket are declared before the server because its send callback holds
    // references to them; they are destroyed after it.
    PtyLine radio;  // the radio's line, in RF mode
    std::unique_ptr<QSocketNotifier> radioNotifier;
    QUdpSocket socket;
    if (config.rf) {
        std::string error;
        if (!radio.open(error)) {
            sink(Record("error").set("what", error));
            return 3;
        }
    } else if (!socket.bind(QHostAddress(QString::fromStdString(config.listen.address)),
                            static_cast<quint16>(config.listen.port), QAbstractSocket::DontShareAddress)) {
        sink(Record("error").set("what",
                                 "bind " + config.listen.text() + ": " + socket.errorString().toStdString()));
        return 3;
    }
    const Endpoint bound{config.listen.address, config.rf ? 0 : socket.localPort()};

    DispatchServer server(
        config.server, config.core, sink,
        [&socket, &radio, rf = config.rf](const Bytes& d, const Endpoint& to, std::string& error) {
            // The destination is ignored on the radio line, which has a single other end. In both
            // modes a send succeeds only if every byte was taken.
            if (rf) {
                if (radio.master < 0) {
                    error = "line hung up";
                    return false;
                }
                ssize_t n = ::write(radio.master, d.data(), d.size());
                if (n < 0) error = std::string("write: ") + std::strerror(errno);
                return n == static_cast<ssize_t>(d.size());
            }
            qint64 n = socket.writeDatagram(
                reinterpret_cast<const char*>(d.data()), static_cast<qint64>(d.size()),
                QHostAddress(QString::fromStdString(to.address)), static_cast<quint16>(to.port));
            if (n < 0) error = socket.errorString().toStdString();
            return n == static_cast<qint64>(d.size());
        });

    server.files().saveFolder = config.saveFiles;

    // Shared by the stdin reader and the lifetime timer. quit() only asks the loop to end, so the
    // exit record is written before run() returns.
    auto finish = [&](const char* reason) {
        sink(Record("exit").set("reason", reason));
        app.quit();
    };

    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        // Qt may deliver several datagrams per event; a bounded number per event keeps stdin served.
        for (int i = 0; i < 1000 && socket.hasPendingDatagrams(); ++i) {
            QNetworkDatagram d = socket.receiveDatagram();
            if (!d.isValid()) break;
            QByteArray payload = d.data();
            Bytes bytes(payload.begin(), payload.end());
            bool ok = false;
            quint32 v4 = d.senderAddress().toIPv4Address(&ok);
            Endpoint from{
                ok ? QHostAddress(v4).toString().toStdString() : d.senderAddress().toString().toStdString(),
                d.senderPort()};
            server.datagram(bytes, from, clock.elapsed());
        }
    });

    if (config.rf) {
        radioNotifier = std::make_unique<QSocketNotifier>(radio.master, QSocketNotifier::Read);
        QObject::connect(radioNotifier.get(), &QSocketNotifier::activated, [&] {
            std::uint8_t buffer[4096];
            // A read may return part of a frame or several frames, so the bytes go to
            // streamBytes() and not to datagram(), and carry no sender.
            ssize_t n = ::read(radio.master, buffer, sizeof buffer);
            if (n > 0) server.streamBytes(Bytes(buffer, buffer + n), clock.elapsed());
        });
    }

    StdinCommands input(
        [&](const std::string& line) {
            // Handled here because runCommand() is given the server but not the line. In UDP mode
            // the word goes to runCommand() like any other.
            if (config.rf && line == "hangup") {
                // The radio vanishes: the unit's next look at its port fails.
                radioNotifier.reset();
                // The notifier has to be gone by now, or it would go on watching a descriptor that
                // is no longer open.
                radio.hangUp();
                sink(Record("command").set("ok", true));
                return true;
            }
            CommandOutcome outcome = runCommand(server, line, clock.elapsed());
            // The record goes out before a quit is passed on, so the quitting command is still
            // answered.
            sink(outcome.record);
            return !outcome.quit;
        },
        finish, [&] { sink(Record("command").set("ok", false).set("error", "line longer than 64 KiB")); });

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { server.tick(clock.elapsed()); });
    ticker.start(20);
    // The product fits an int: the longest lifetime, 86400 s, is 86,400,000 ms.
    QTimer::singleShot(config.lifetimeSeconds * 1000, &app, [&] { finish("lifetime"); });

    // Comes after the bind or open and all connections, so a test that waits for this record can
    // send at once. RF mode names the terminal's path in place of an address.
    Record ready("ready");
    if (config.rf)
        ready.set("pty", radio.path);
    else
        ready.set("listen", bound.text());
    // A null unit means that none was configured and replies follow whoever sent last.
    if (config.server.unit)
        ready.set("unit", config.server.unit->text());
    else
        ready.setNull("unit");
    ready.set("device", deviceIdText(config.server.deviceId)).set("packetize", config.server.packetize);
    ready.set("pid", static_cast<std::int64_t>(::getpid()));
    sink(ready);
    return app.exec();
}

}  // namespace
}  // namespace dispatchsim

int main(int argc, char** argv) {
    return dispatchsim::run(argc, argv);
}
