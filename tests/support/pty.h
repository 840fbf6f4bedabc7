#pragma once

// A pseudo-terminal pair for serial-port tests: the unit opens the slave by its path; the test plays the
// device on the master. Only the port object holds the slave, so closing the master looks like a device
// that was removed.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/ttyspeed.h"

namespace tarvik::test {

struct Pty {
    int master = -1;
    std::string slavePath;

    Pty() {
        int slave = -1;
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        slavePath = name;
        ::close(slave);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void closeMaster() {
        if (master >= 0) ::close(master);
        master = -1;
    }

    // Writes the bytes as the device; false when they did not all go.
    bool send(std::string_view s) const { return ::write(master, s.data(), s.size()) == ssize_t(s.size()); }

    // What arrived from the port within the time, up to n bytes.
    std::string receive(std::size_t n,
                        std::chrono::milliseconds within = std::chrono::milliseconds(2000)) const {
        std::string got;
        auto end = std::chrono::steady_clock::now() + within;
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                ssize_t r = ::read(master, buf, std::min(sizeof buf, n - got.size()));
                if (r > 0) got.append(buf, std::size_t(r));
            }
        }
        return got;
    }

    // The line settings the port set (on a master, tcgetattr reads the slave's settings).
    termios lineSettings() const {
        termios t{};
        ::tcgetattr(master, &t);
        return t;
    }

    // The output speed the port set, in bits per second, as the kernel's termios2 holds it (any rate, not
    // only the standard ones that termios can name); 0 when it cannot be read.
    std::uint32_t lineSpeed() const { return ttyOutputSpeed(master); }
};

}  // namespace tarvik::test
