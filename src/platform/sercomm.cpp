#include "platform/sercomm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/linespeed.h"

namespace tarvik {
namespace {

constexpr const char* kNotOpen = "Port not open";

speed_t speedConstant(double rate) {
    if (!isStandardBaudRate(rate)) return B0;
    switch (static_cast<long>(rate)) {
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 500000:
            return B500000;
        case 576000:
            return B576000;
        case 921600:
            return B921600;
        case 1000000:
            return B1000000;
        case 1152000:
            return B1152000;
        case 1500000:
            return B1500000;
        case 2000000:
            return B2000000;
        case 2500000:
            return B2500000;
        case 3000000:
            return B3000000;
        case 4000000:
            return B4000000;
        default:
            return B0;
    }
}

tcflag_t sizeFlag(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

std::chrono::steady_clock::time_point now() {
    return std::chrono::steady_clock::now();
}

}  // namespace

termios lineTermios(const termios& base, const LineSettings& s, bool flow) {
    termios t = base;
    ::cfmakeraw(&t);
    t.c_iflag &= ~(INPCK | IXOFF | IXANY);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL | sizeFlag(s.dataBits);
    switch (s.parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            t.c_cflag |= PARENB;
            break;
        case Parity::Mark:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            t.c_cflag |= PARENB | CMSPAR;
            break;
    }
    // With 5-bit characters the UART sends one and a half stop bits for CSTOPB.
    if (s.stopBits != StopBits::One) t.c_cflag |= CSTOPB;
    if (flow) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // Any other rate is set afterwards through the arbitrary-rate interface (CommSet).
    if (isStandardBaudRate(s.baudRate)) {
        speed_t speed = speedConstant(s.baudRate);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
    return t;
}

serCOMM::serCOMM(PortResolver resolver) : resolver_(std::move(resolver)) {
    if (!resolver_) resolver_ = defaultDevicePath;
}

serCOMM::~serCOMM() {
    CommClose();
}

std::string serCOMM::CommErrorText(int code) {
    char buf[256];
    std::string text = strerror_r(code, buf, sizeof buf);
    if (text.rfind("Unknown error", 0) == 0) return {};
    std::size_t end = text.find('\r');
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    return text;
}

void serCOMM::raiseErrno(int code) {
    throw SerialError(CommErrorText(code));
}

int serCOMM::requireOpen() const {
    if (fd_ < 0) throw SerialError(kNotOpen);
    return fd_;
}

std::string serCOMM::enumeratePorts() const {
    std::string present(255, '\0');
    for (int i = 1; i <= 255; ++i) {
        std::string path = resolver_("\\\\.\\COM" + std::to_string(i));
        struct stat st {};
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) present[i - 1] = '\x01';
    }
    return present;
}

void serCOMM::CommOpen(const std::string& strPort, const std::string& strSettings, bool flow) {
    if (isOpen_) throw SerialError("Port already open");
    path_.clear();
    path_ = resolver_(strPort);
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) raiseErrno(errno);
    fd_ = fd;
    try {
        // The lock keeps every other user of the lock off the device, root included; TIOCEXCL then
        // refuses further opens of the tty by anyone but root.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) raiseErrno(errno == EWOULDBLOCK ? EBUSY : errno);
        exclusive_ = true;
        ::ioctl(fd_, TIOCEXCL);
        CommFlush();
        CommSet(strSettings, flow);
    } catch (...) {
        releaseDevice();
        throw;
    }
    isOpen_ = true;
}

void serCOMM::CommSet(const std::string& strSettings, bool flow) {
    int fd = requireOpen();
    termios t{};
    if (::tcgetattr(fd, &t) != 0) raiseErrno(errno);

    LineSettings s = parseLineSettings(strSettings);
    if (auto fault = lineSettingsFault(s)) throw SerialError(*fault);

    t = lineTermios(t, s, flow);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) raiseErrno(errno);
    if (!isStandardBaudRate(s.baudRate)) {
        if (int err = setLineSpeed(fd, static_cast<std::uint32_t>(s.baudRate))) raiseErrno(err);
    }

    // DTR and RTS on while the port is open; devices without modem lines refuse this harmlessly.
    int bits = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &bits);
}

void serCOMM::releaseDevice() {
    if (fd_ >= 0) {
        ::tcflush(fd_, TCIOFLUSH);
        // The exclusive flag belongs to the tty, not to this descriptor; only its owner clears it.
        if (exclusive_) ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);  // also drops the lock
    }
    fd_ = -1;
    exclusive_ = false;
    isOpen_ = false;
}

void serCOMM::CommClose() {
    if (!isOpen_) return;
    releaseDevice();
}

void serCOMM::CommFlush() {
    if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
}

std::int16_t serCOMM::queueCount(unsigned long request) {
    int fd = requireOpen();
    int n = 0;
    if (::ioctl(fd, request, &n) != 0) raiseErrno(errno);
    if (n < 0) n = 0;
    return static_cast<std::int16_t>(std::min(n, int(std::numeric_limits<std::int16_t>::max())));
}

std::int16_t serCOMM::CommInQueue() {
    return queueCount(FIONREAD);
}

std::int16_t serCOMM::CommOutQueue() {
    return queueCount(TIOCOUTQ);
}

Bytes serCOMM::CommRead() {
    int fd = requireOpen();
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) raiseErrno(errno);
    if (n <= 0) return {};
    Bytes buf(static_cast<std::size_t>(n));
    ssize_t got;
    do {
        got = ::read(fd, buf.data(), buf.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN) return {};
        raiseErrno(errno);
    }
    buf.resize(static_cast<std::size_t>(got));
    return buf;
}

std::int32_t serCOMM::CommWrite(const Bytes& data) {
    int fd = requireOpen();
    auto deadline = now() + kWriteTimeout;
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t r = ::write(fd, data.data() + written, data.size() - written);
        if (r > 0) {
            written += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) raiseErrno(errno);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()).count();
        if (left <= 0) {
            throw SerialWriteTimeout("Write timed out (" + std::to_string(written) + " of " +
                                         std::to_string(data.size()) + " bytes written)",
                                     written);
        }
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
    return 0;
}

std::int32_t serCOMM::CommGetLine(bool& changed) {
    ModemLines seen;
    if (fd_ >= 0) {
        std::optional<ModemLines> read;
        if (modemLines_) {
            read = modemLines_(fd_);
        } else {
            int bits = 0;
            if (::ioctl(fd_, TIOCMGET, &bits) == 0)
                read = ModemLines{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RNG) != 0,
                                  (bits & TIOCM_CD) != 0};
        }
        if (read) seen = *read;
    }
    auto record = [&changed](bool& flag, bool value) {
        if (flag != value) {
            flag = value;
            changed = true;
        }
    };
    record(lines_.cts, seen.cts);
    record(lines_.dsr, seen.dsr);
    record(lines_.ring, seen.ring);
    record(lines_.cd, seen.cd);
    return 0;
}

std::int32_t serCOMM::CommSetLine(std::int16_t line, bool state) {
    int bits = 0;
    switch (line) {
        case 1:
            if (fd_ >= 0) ::ioctl(fd_, state ? TIOCSBRK : TIOCCBRK);
            break;
        case 2:
            bits = TIOCM_DTR;
            dtr_ = state;
            break;
        case 3:
            bits = TIOCM_RTS;
            rts_ = state;
            break;
        default:
            break;
    }
    if (bits != 0 && fd_ >= 0) ::ioctl(fd_, state ? TIOCMBIS : TIOCMBIC, &bits);
    return 0;
}

std::int32_t serCOMM::CommGetError(std::string& strMessage) const {
    strMessage = "Error (" + std::to_string(lastError_) + "): " + errorSource_ + " - " + errorText_;
    return lastError_;
}

void modemLinesFromTestFolder(std::initializer_list<serCOMM*> ports) {
    const char* folder = std::getenv("TARVIK_TEST_MODEM_LINES");
    if (folder == nullptr || *folder == 0) return;
    int n = 0;
    for (serCOMM* port : ports) {
        const std::string file = std::string(folder) + "/serComm" + std::to_string(++n);
        port->setModemLineSource([file](int fd) -> std::optional<ModemLines> {
            std::ifstream in(file);
            if (!in) {
                int bits = 0;
                if (::ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
                return ModemLines{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RNG) != 0,
                                  (bits & TIOCM_CD) != 0};
            }
            ModemLines lines;
            std::string word;
            while (in >> word) {
                if (word == "CTS") lines.cts = true;
                if (word == "DSR") lines.dsr = true;
                if (word == "RI") lines.ring = true;
                if (word == "CD") lines.cd = true;
            }
            return lines;
        });
    }
}

}  // namespace tarvik
