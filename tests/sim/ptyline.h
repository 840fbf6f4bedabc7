#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// A simulated device's line: a pseudo-terminal whose slave the unit opens as its port. The simulator keeps
// a raw-mode slave descriptor of its own, so the line exists (and reads on the non-blocking master do not
// fail) before the unit opens it and after the unit closes it; hanging up both is the device vanishing.
struct PtyLine {
    int master = -1;
    int slave = -1;
    std::string path;

    PtyLine() = default;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;
    ~PtyLine() { hangUp(); }

    // Opens the line; on failure `error` says why.
    bool open(std::string& error) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            error = "pty: cannot open a pseudo-terminal";
            return false;
        }
        const char* name = ::ptsname(master);
        if (!name) {
            error = "pty: no slave name";
            return false;
        }
        path = name;
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) {
            error = "pty: cannot open " + path;
            return false;
        }
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // The own slave goes first: with it still open, the unit's port would read an end of file instead of
    // failing as a vanished device's does.
    void hangUp() {
        if (slave >= 0) ::close(slave);
        slave = -1;
        if (master >= 0) ::close(master);
        master = -1;
    }
};
