// tarvik-sbd-sim: an Iridium short-burst-data modem on a pseudo-terminal, for the end-to-end tests of the
// terminal. The unit opens the pseudo-terminal's slave as its Iridium port. Messages the unit sends go,
// as the gateway would pass them on, to the dispatch-server simulator in a UDP datagram (the unit's device
// ID in front, unframed); the server's framed answers come back into the gateway's queue as messages for
// the unit, which is alerted with "SBDRING". Line commands on stdin, one JSON record per line on stdout
// (see README.md in this folder).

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
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/framing.h"
#include "ptyline.h"
#include "sbd/sbdmodem.h"
#include "simconsole.h"

namespace sbdsim {
namespace {

constexpr const char* kUsage =
    "usage: tarvik-sbd-sim [--device a.b.c] [--dispatch 127.0.0.1:PORT] [--session-ms 300]\n"
    "                      [--registration registered|detached|denied] [--lifetime 600]\n";

struct Config {
    std::uint32_t deviceId = 0xFFFFFF;
    std::optional<std::pair<std::string, int>> dispatch;
    std::int64_t sessionMs = 300;
    std::string registration = "registered";
    int lifetimeSeconds = 600;
};

std::string parseArguments(const QStringList& args, Config& config) {
    for (int i = 1; i < args.size(); ++i) {
        const std::string name = args[i].toStdString();
        if (i + 1 >= args.size()) return "missing value for " + name;
        const std::string value = args[++i].toStdString();
        long long n = 0;
        if (name == "--device") {
            auto id = dispatchsim::parseDeviceId(value);
            if (!id) return "--device needs a.b.c with parts 0..255";
            config.deviceId = *id;
        } else if (name == "--dispatch") {
            const std::size_t colon = value.rfind(':');
            if (colon == std::string::npos || value.rfind("127.", 0) != 0 ||
                !readNumber(std::string_view(value).substr(colon + 1), 1, 65535, n))
                return "--dispatch needs a loopback address:port";
            config.dispatch = std::make_pair(value.substr(0, colon), static_cast<int>(n));
        } else if (name == "--session-ms" && readNumber(value, 0, 600000, n)) {
            config.sessionMs = n;
        } else if (name == "--registration" &&
                   (value == "registered" || value == "detached" || value == "denied")) {
            config.registration = value;
        } else if (name == "--lifetime" && readNumber(value, 1, 86400, n)) {
            config.lifetimeSeconds = static_cast<int>(n);
        } else {
            return "bad option " + name + " " + value;
        }
    }
    return {};
}

// One control command; the record that answers it.
Record runCommand(SbdModem& modem, std::string_view line, bool& quit) {
    Record ok("command");
    ok.set("line", std::string(line));
    auto fail = [&](const std::string& why) { return ok.set("ok", false).set("error", why); };
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const std::string_view arg =
        space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    long long n = 0;
    if (word == "quit") {
        quit = true;
    } else if (word == "mt") {
        auto bytes = dispatchsim::fromHex(arg);
        if (!bytes) return fail("mt needs hex");
        modem.queueMt(*bytes);
    } else if (word == "ring") {
        modem.ring();
    } else if ((word == "signal" || word == "service" || word == "antenna") && readNumber(arg, 0, 99, n)) {
        if (word == "signal") modem.setSignal(static_cast<int>(n));
        if (word == "service") modem.setService(static_cast<int>(n));
        if (word == "antenna") modem.setAntenna(static_cast<int>(n));
    } else if (word == "indicators" && (arg == "on" || arg == "off")) {
        modem.indicatorsLost = arg == "off";
    } else if (word == "silent" && (arg == "on" || arg == "off")) {
        modem.silent = arg == "on";
    } else if (word == "fail-exchange") {
        const std::size_t sp = arg.find(' ');
        long long status = 32;
        if (!readNumber(arg.substr(0, sp), 0, 1000, n) ||
            (sp != std::string_view::npos && !readNumber(arg.substr(sp + 1), 5, 254, status)))
            return fail("fail-exchange N [STATUS 5..254]");
        modem.failExchanges = static_cast<int>(n);
        modem.failStatus = static_cast<int>(status);
    } else if (word == "bad-checksum" && readNumber(arg, 0, 1000, n)) {
        modem.badChecksums = static_cast<int>(n);
    } else if (word == "noise-before-binary" && readNumber(arg, 0, 1000, n)) {
        modem.noiseBeforeBinary = static_cast<int>(n);
    } else if (word == "registration" && (arg == "registered" || arg == "detached" || arg == "denied")) {
        modem.registration = arg == "registered" ? 2 : 0;
        modem.denyRegistration = arg == "denied";
    } else if (word == "session-ms" && readNumber(arg, 0, 600000, n)) {
        modem.sessionMs = n;
    } else if (word == "status") {
        return Record("status")
            .set("queued", modem.gatewayQueued())
            .hex("mo", modem.moBuffer())
            .hex("mt", modem.mtBuffer());
    } else {
        return fail("unknown command");
    }
    return ok.set("ok", true);
}

int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Config config;
    if (std::string error = parseArguments(app.arguments(), config); !error.empty()) {
        printLine(Record("error").set("what", error).json());
        std::fputs(kUsage, stderr);
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    RecordSink sink = [&clock](const Record& r) { printLine(r.json(clock.elapsed())); };

    PtyLine line;  // the modem's line
    if (std::string error; !line.open(error)) {
        sink(Record("error").set("what", error));
        return 3;
    }
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress)) {
        sink(Record("error").set("what", "bind: " + socket.errorString().toStdString()));
        return 3;
    }

    SbdModem modem(
        [&](const Bytes& b) {
            if (::write(line.master, b.data(), b.size()) != static_cast<ssize_t>(b.size()))
                sink(Record("line-error").set("len", b.size()));
        },
        [&](const Bytes& mo) {
            if (!config.dispatch) return;
            const Bytes d = dispatchsim::envelope(config.deviceId, mo);
            socket.writeDatagram(reinterpret_cast<const char*>(d.data()), static_cast<qint64>(d.size()),
                                 QHostAddress(QString::fromStdString(config.dispatch->first)),
                                 static_cast<quint16>(config.dispatch->second));
            sink(Record("forward").set("len", d.size()));
        },
        sink);
    modem.sessionMs = config.sessionMs;
    modem.registration = config.registration == "registered" ? 2 : 0;
    modem.denyRegistration = config.registration == "denied";

    // The server's answers: framed envelopes; each good one with the unit's ID becomes a message for the
    // unit at the gateway.
    dispatchsim::FrameDecoder decoder;
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        for (int i = 0; i < 1000 && socket.hasPendingDatagrams(); ++i) {
            QNetworkDatagram d = socket.receiveDatagram();
            if (!d.isValid()) break;
            const QByteArray payload = d.data();
            const Bytes bytes(payload.begin(), payload.end());
            for (const auto& span : decoder.feed(bytes)) {
                if (span.outcome != dispatchsim::FrameDecoder::Outcome::Good) {
                    sink(Record("server-dropped").set("reason", dispatchsim::outcomeName(span.outcome)));
                    continue;
                }
                auto env = dispatchsim::openEnvelope(span.content);
                if (!env || env->deviceId != config.deviceId) {
                    sink(Record("server-dropped").set("reason", "device"));
                    continue;
                }
                modem.queueMt(env->payload);
            }
        }
    });

    QSocketNotifier lineNotifier(line.master, QSocketNotifier::Read);
    QObject::connect(&lineNotifier, &QSocketNotifier::activated, [&] {
        std::uint8_t buffer[4096];
        const ssize_t n = ::read(line.master, buffer, sizeof buffer);
        if (n > 0) modem.input(Bytes(buffer, buffer + n), clock.elapsed());
    });

    auto finish = [&](const char* reason) {
        sink(Record("exit").set("reason", reason));
        app.quit();
    };
    StdinCommands input(
        [&](const std::string& command) {
            bool quit = false;
            sink(runCommand(modem, command, quit));
            return !quit;
        },
        finish);

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { modem.tick(clock.elapsed()); });
    ticker.start(20);
    QTimer::singleShot(config.lifetimeSeconds * 1000, &app, [&] { finish("lifetime"); });

    sink(Record("ready")
             .set("pty", line.path)
             .set("udp", static_cast<std::int64_t>(socket.localPort()))
             .set("device", dispatchsim::deviceIdText(config.deviceId))
             .set("pid", static_cast<std::int64_t>(::getpid())));
    return app.exec();
}

}  // namespace
}  // namespace sbdsim

int main(int argc, char** argv) {
    return sbdsim::run(argc, argv);
}
