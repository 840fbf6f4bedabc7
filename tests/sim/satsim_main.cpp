// tarvik-sat-sim: a satellite data terminal on a pseudo-terminal, with the dispatch server's side of the
// link protocol behind it, for the end-to-end tests. The unit opens the slave named in the "ready" record
// as its terminal port. Line commands on stdin, one JSON record per line on stdout (see README.md).

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "dispatch/messages.h"
#include "dispatch/record.h"
#include "ptyline.h"
#include "sat/satterminal.h"
#include "simconsole.h"

namespace satsim {
namespace {

std::optional<int> number(std::string_view text, int min, int max) {
    int v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || v < min || v > max)
        return std::nullopt;
    return v;
}

std::string_view word(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    const std::size_t end = rest.find(' ');
    std::string_view w = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return w;
}

// Runs one control command; returns the "command" record.
Record runCommand(SatTerminal& t, std::string_view line, std::int64_t now, bool& quit) {
    Record r("command");
    std::string_view rest = line;
    const std::string_view name = word(rest);
    auto onOff = [&](auto set) {
        if (rest == "on" || rest == "off") {
            set(rest == "on");
            return r.set("ok", true);
        }
        return r.set("ok", false).set("error", "on|off");
    };
    if (name == "text") {
        const std::string text(rest);
        return r.set("ok", true)
            .set("id", t.core().queue(dispatchsim::textMessage(Bytes(text.begin(), text.end()))));
    }
    if (name == "raw") {
        const auto type = number(word(rest), 0, 255);
        const auto body = dispatchsim::fromHex(rest);
        if (!type || !body) return r.set("ok", false).set("error", "raw TYPE HEX");
        return r.set("ok", true)
            .set("id", t.core().queue(dispatchsim::message(static_cast<std::uint8_t>(*type), *body)));
    }
    if (name == "silent")
        return onOff([&](bool on) {
            t.core().setSilent(on);
            printLine(Record("silent").set("on", on).json(now));
        });
    if (name == "mute") return onOff([&](bool on) { t.setMute(on); });
    if (name == "reject") return onOff([&](bool on) { t.setReject(on); });
    if (name == "gps") {
        const std::string s(rest);
        t.deliver(3000, Bytes(s.begin(), s.end()));
        return r.set("ok", true);
    }
    if (name == "error") {
        const std::string s(rest);
        t.deliver(999, Bytes(s.begin(), s.end()));
        return r.set("ok", true);
    }
    if (name == "status") {
        if (rest == "none") {
            t.setStatus(std::nullopt);
            return r.set("ok", true);
        }
        const auto b = number(word(rest), 0, 99), d = number(word(rest), 0, 99),
                   c = number(word(rest), 0, 99);
        if (!b || !d || !c) return r.set("ok", false).set("error", "status B D C | status none");
        t.setStatus(StatusReport{*b, *d, *c});
        return r.set("ok", true);
    }
    if (name == "cme" || name == "cms") {
        const auto code = number(rest, 0, 99999);
        if (!code) return r.set("ok", false).set("error", "cme|cms CODE");
        t.sendRaw(std::string("\r\n+") + (name == "cme" ? "CME" : "CMS") +
                  " ERROR: " + std::to_string(*code) + "\r\n");
        return r.set("ok", true);
    }
    if (name == "line") {
        t.sendRaw(std::string(rest) + "\r\n");
        return r.set("ok", true);
    }
    if (name == "garble") {
        const auto n = number(rest, 0, 1000);
        if (!n) return r.set("ok", false).set("error", "garble N");
        t.garble(*n);
        return r.set("ok", true);
    }
    if (name == "quit") {
        quit = true;
        return r.set("ok", true);
    }
    return r.set("ok", false).set("error", "unknown command");
}

int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int lifetime = 600;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--lifetime") {
            lifetime = args[i + 1].toInt();
        } else {
            printLine(Record("error").set("what", "bad option " + args[i].toStdString()).json());
            std::fputs("usage: tarvik-sat-sim [--lifetime 600]\n", stderr);
            return 2;
        }
    }
    QElapsedTimer clock;
    clock.start();
    auto sink = [&clock](const Record& r) { printLine(r.json(clock.elapsed())); };

    PtyLine line;  // the terminal's line
    if (std::string error; !line.open(error)) {
        sink(Record("error").set("what", error));
        return 3;
    }
    dispatchsim::CoreOptions core;
    core.maxFrameSet = 252;
    core.unitMaxFrameSet = 252;
    SatTerminal terminal(core, sink, [&line](const std::string& bytes) {
        if (line.master >= 0) (void)!::write(line.master, bytes.data(), bytes.size());
    });

    auto finish = [&](const char* reason) {
        sink(Record("exit").set("reason", reason));
        app.quit();
    };

    auto notifier = std::make_unique<QSocketNotifier>(line.master, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
        std::uint8_t buffer[4096];
        const ssize_t n = ::read(line.master, buffer, sizeof buffer);
        if (n > 0) terminal.fromUnit(Bytes(buffer, buffer + n), clock.elapsed());
    });

    StdinCommands input(
        [&](const std::string& command) {
            if (command == "hangup") {
                notifier.reset();
                line.hangUp();
                sink(Record("command").set("ok", true));
                return true;
            }
            bool quit = false;
            sink(runCommand(terminal, command, clock.elapsed(), quit));
            return !quit;
        },
        finish);

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { terminal.tick(clock.elapsed()); });
    ticker.start(20);
    QTimer::singleShot(lifetime * 1000, &app, [&] { finish("lifetime"); });

    sink(Record("ready").set("pty", line.path).set("pid", static_cast<std::int64_t>(::getpid())));
    return app.exec();
}

}  // namespace
}  // namespace satsim

int main(int argc, char** argv) {
    return satsim::run(argc, argv);
}
