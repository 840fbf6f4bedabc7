#pragma once

#include <unistd.h>

#include <QSocketNotifier>
#include <charconv>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// What every simulator program shares on its console: records written a line each to standard output,
// numbers read strictly from arguments, and commands read a line each from standard input.

inline void printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The whole of `text` as a decimal number within [min, max].
inline bool readNumber(std::string_view text, long long min, long long max, long long& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc{} && ptr == text.data() + text.size() && out >= min && out <= max;
}

// Commands from standard input, a line each. `onLine` answers a line and returns false when it was the
// last (a quit); `finish` ends the simulator, with "end of input" when standard input closes and "quit"
// after the last command. A line longer than 64 KiB is thrown away, and `onOverlong` told, if set.
class StdinCommands {
public:
    StdinCommands(std::function<bool(const std::string&)> onLine, std::function<void(const char*)> finish,
                  std::function<void()> onOverlong = {})
        : onLine_(std::move(onLine)), finish_(std::move(finish)), onOverlong_(std::move(onOverlong)) {
        QObject::connect(&input_, &QSocketNotifier::activated, [this] { readSome(); });
    }

private:
    void readSome() {
        // The notifier says input is waiting, so one read returns at once.
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) {
            input_.setEnabled(false);
            finish_("end of input");
            return;
        }
        if (n < 0) return;  // interrupted: the notifier fires again
        pending_.append(buffer, static_cast<std::size_t>(n));
        std::size_t eol;
        while ((eol = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            if (!onLine_(line)) {
                input_.setEnabled(false);
                finish_("quit");
                return;
            }
        }
        if (pending_.size() > 65536) {
            pending_.clear();
            if (onOverlong_) onOverlong_();
        }
    }

    std::function<bool(const std::string&)> onLine_;
    std::function<void(const char*)> finish_;
    std::function<void()> onOverlong_;
    QSocketNotifier input_{STDIN_FILENO, QSocketNotifier::Read};
    std::string pending_;
};
