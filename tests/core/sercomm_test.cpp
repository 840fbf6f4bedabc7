// The serial port class on real pseudo-terminals: the test holds the master side, the port opens the slave
// through its port-name resolver.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/pty.h"

#include <chrono>
#include <thread>

#include "platform/sercomm.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// One pseudo-terminal pair; the port name "\\.\COM7" resolves to its slave.
struct Pty : test::Pty {
    PortResolver resolver() const {
        return [path = slavePath](const std::string& port) {
            return port == "\\\\.\\COM7" ? path : "/nonexistent/" + port;
        };
    }
    void send(std::string_view s) const { ASSERT_TRUE(test::Pty::send(s)); }
};

void waitForInput(serCOMM& port, int n) {
    auto end = std::chrono::steady_clock::now() + 2s;
    while (port.CommInQueue() < n && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
}

std::string raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const SerialError& e) {
        return e.what();
    }
    return "(nothing raised)";
}

TEST(serCOMM, OpensRawAndMovesBytesBothWays) {
    Pty pty;
    serCOMM port(pty.resolver());
    EXPECT_FALSE(port.CommIsOpen());
    port.CommOpen("\\\\.\\COM7", "9600,n,8,1", false);
    ASSERT_TRUE(port.CommIsOpen());
    EXPECT_EQ(port.devicePath(), pty.slavePath);

    termios t = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | INPCK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    // Nothing queued: an empty read at once.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.CommInQueue(), 0);
    EXPECT_TRUE(port.CommRead().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);

    // Exactly what the peer sent, control characters and all, then nothing again.
    const std::string line = "$GPGGA,1\r\n\x00\x11\x13\xff";
    pty.send(std::string(line.data(), line.size()));
    waitForInput(port, int(line.size()));
    EXPECT_EQ(port.CommInQueue(), int(line.size()));
    EXPECT_EQ(toString(port.CommRead()), line);
    EXPECT_EQ(port.CommInQueue(), 0);
    EXPECT_TRUE(port.CommRead().empty());

    EXPECT_EQ(port.CommWrite(toBytes("AT\r\n")), 0);
    EXPECT_EQ(pty.receive(4), "AT\r\n");
    EXPECT_EQ(port.CommOutQueue(), 0);
}

TEST(serCOMM, SecondObjectIsRefusedUntilTheFirstCloses) {
    Pty pty;
    serCOMM first(pty.resolver());
    serCOMM second(pty.resolver());
    first.CommOpen("\\\\.\\COM7", "9600,n,8,1");
    EXPECT_EQ(raised([&] { second.CommOpen("\\\\.\\COM7", "9600,n,8,1"); }), "Device or resource busy");
    EXPECT_FALSE(second.CommIsOpen());
    EXPECT_TRUE(first.CommIsOpen());

    first.CommClose();
    second.CommOpen("\\\\.\\COM7", "4800,n,8,1");
    EXPECT_TRUE(second.CommIsOpen());
}

// Opens the device from a child process as an unprivileged user (root ignores the tty's exclusive flag);
// the child's errno, 0 when the open succeeded.
int openAsAnotherUser(const std::string& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(250);
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(serCOMM, OtherProgramsAreKeptOffWhileOpen) {
    Pty pty;
    ASSERT_EQ(::chmod(pty.slavePath.c_str(), 0666), 0);
    serCOMM first(pty.resolver());
    first.CommOpen("\\\\.\\COM7", "9600,n,8,1");
    EXPECT_EQ(openAsAnotherUser(pty.slavePath), EBUSY);

    // A second object's refused open must not lift the first one's claim.
    serCOMM second(pty.resolver());
    EXPECT_THROW(second.CommOpen("\\\\.\\COM7", "9600,n,8,1"), SerialError);
    EXPECT_EQ(openAsAnotherUser(pty.slavePath), EBUSY);

    first.CommClose();
    EXPECT_EQ(openAsAnotherUser(pty.slavePath), 0);
}

TEST(serCOMM, OpenFailuresLeaveTheObjectClosedAndReusable) {
    Pty pty;
    serCOMM port(pty.resolver());
    EXPECT_EQ(raised([&] { port.CommOpen("\\\\.\\COM3", "9600,n,8,1"); }), "No such file or directory");
    EXPECT_FALSE(port.CommIsOpen());

    // A settings text the line cannot take: refused, and the device released for the next open.
    EXPECT_EQ(raised([&] { port.CommOpen("\\\\.\\COM7", "9600,n,8,1.5"); }),
              "Invalid argument: 1.5 stop bits need 5 data bits");
    EXPECT_FALSE(port.CommIsOpen());
    serCOMM other(pty.resolver());
    other.CommOpen("\\\\.\\COM7", "9600,n,8,1");
    other.CommClose();

    port.CommOpen("\\\\.\\COM7", "9600,n,8,1");
    EXPECT_TRUE(port.CommIsOpen());
    EXPECT_EQ(raised([&] { port.CommOpen("\\\\.\\COM7", "4800,n,8,1"); }), "Port already open");
    EXPECT_TRUE(port.CommIsOpen());
    termios t = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), B9600);  // the refused second open changed nothing
}

TEST(serCOMM, NotADeviceIsRefused) {
    // A [PORTS] entry naming a regular file: it opens as a file but is no tty.
    char path[] = "/tmp/sercomm-file-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    serCOMM port([&](const std::string&) { return std::string(path); });
    EXPECT_EQ(raised([&] { port.CommOpen("\\\\.\\COM1", "9600,n,8,1"); }), "Inappropriate ioctl for device");
    EXPECT_FALSE(port.CommIsOpen());
    ::unlink(path);
}

struct LineCase {
    const char* text;
    speed_t speed;
    tcflag_t size;
    tcflag_t parity;  // PARENB, PARODD, CMSPAR bits
    bool cstopb;
};

const LineCase kLineCases[] = {
    {"4800,n,8,1", B4800, CS8, 0, false},
    {"38400,n,8,1", B38400, CS8, 0, false},
    {"19200,n,8,1", B19200, CS8, 0, false},
    {"", B19200, CS8, 0, false},
    {" E , 7 ,2, 1200", B1200, CS7, PARENB, true},
    {"300,o,5,1.5", B300, CS5, PARENB | PARODD, true},
    {"57600,m,6,2", B57600, CS6, PARENB | PARODD | CMSPAR, true},
    {"115200,s,7,1", B115200, CS7, PARENB | CMSPAR, false},
    {"2400,n,5,1", B2400, CS5, 0, false},
};

TEST(serCOMM, SettingsTextsGiveTheTerminalSettings) {
    termios cooked{};
    cooked.c_iflag = ICRNL | IXON | INPCK | ISTRIP;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
    for (const auto& c : kLineCases) {
        termios t = lineTermios(cooked, parseLineSettings(c.text), false);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.text;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.text;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.text;
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.text;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb) << c.text;
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | HUPCL), tcflag_t(CLOCAL | CREAD | HUPCL)) << c.text;
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << c.text;
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | INPCK | ISTRIP), 0u) << c.text;  // parity never checked
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.text;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << c.text;
        EXPECT_EQ(t.c_cc[VMIN], 0) << c.text;
        EXPECT_EQ(t.c_cc[VTIME], 0) << c.text;
    }
    termios flow = lineTermios(cooked, parseLineSettings("9600,n,8,1"), true);
    EXPECT_NE(flow.c_cflag & CRTSCTS, 0u);
}

TEST(serCOMM, SettingsTextsReachTheLine) {
    // A pseudo-terminal keeps the speed, the stop bits, the parity kind and the handshake bit as set; it
    // always reports 8 data bits without parity, so those two are checked on the terminal settings above.
    Pty pty;
    for (const auto& c : kLineCases) {
        serCOMM port(pty.resolver());
        port.CommOpen("\\\\.\\COM7", c.text);
        termios t = pty.lineSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.text;
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parity & (PARODD | CMSPAR)) << c.text;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb) << c.text;
    }
    serCOMM port(pty.resolver());
    port.CommOpen("\\\\.\\COM7", "9600,n,8,1", true);
    EXPECT_NE(pty.lineSettings().c_cflag & CRTSCTS, 0u);

    // Formats the line cannot take are refused with the object left closed.
    port.CommClose();
    for (const char* bad : {"9600,n,5,2", "9600,n,7,1.5", "9600,n,4,1", "4294967296,n,8,1"}) {
        EXPECT_NE(raised([&] { port.CommOpen("\\\\.\\COM7", bad); }).find("Invalid argument"),
                  std::string::npos)
            << bad;
        EXPECT_FALSE(port.CommIsOpen()) << bad;
    }
}

// Any rate from 300 is set, the standard ones and the others alike (the driver makes what its hardware can;
// a pseudo-terminal keeps the number as set), and a standard rate after another one is a standard rate again.
TEST(serCOMM, AnyBaudRateFrom300ReachesTheLine) {
    Pty pty;
    for (std::uint32_t rate :
         {300u, 14400u, 28800u, 56000u, 128000u, 256000u, 9600u, 7372800u, 4294967295u}) {
        serCOMM port(pty.resolver());
        ASSERT_EQ(raised([&] { port.CommOpen("\\\\.\\COM7", std::to_string(rate) + ",2,n"); }),
                  "(nothing raised)")
            << rate;
        EXPECT_EQ(pty.lineSpeed(), rate);
        termios t = pty.lineSettings();
        EXPECT_NE(t.c_cflag & CSTOPB, 0u) << rate;  // the rest of the text still applies
        if (rate == 9600) {
            EXPECT_EQ(cfgetospeed(&t), B9600);
        }
    }
    serCOMM port(pty.resolver());
    EXPECT_EQ(raised([&] { port.CommOpen("\\\\.\\COM7", "4294967296"); }),
              "Invalid argument: unsupported baud rate 4294967296");
    EXPECT_FALSE(port.CommIsOpen());
}

TEST(serCOMM, WriteToAPeerThatDoesNotReadGivesUpAfterTwoSecondsWithTheCount) {
    Pty pty;  // the master is never read
    serCOMM port(pty.resolver());
    port.CommOpen("\\\\.\\COM7", "38400,n,8,1");
    const std::size_t total = 256 * 1024;
    auto start = std::chrono::steady_clock::now();
    std::string what = raised([&] { port.CommWrite(Bytes(total, 'x')); });
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 3000ms);
    const std::string head = "Write timed out (", tail = " of 262144 bytes written)";
    ASSERT_EQ(what.rfind(head, 0), 0u) << what;
    ASSERT_GT(what.size(), head.size() + tail.size()) << what;
    ASSERT_EQ(what.substr(what.size() - tail.size()), tail) << what;
    std::size_t written = std::stoul(what.substr(head.size()));
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, total);
    // The count is true: exactly that many bytes reach the peer.
    EXPECT_EQ(pty.receive(total, 1000ms).size(), written);
}

TEST(serCOMM, LostDeviceRaisesAtTheNextQueueCount) {
    Pty pty;
    serCOMM port(pty.resolver());
    port.CommOpen("\\\\.\\COM7", "9600,n,8,1");
    EXPECT_EQ(port.CommInQueue(), 0);
    pty.closeMaster();
    EXPECT_EQ(raised([&] { port.CommInQueue(); }), "Input/output error");
    EXPECT_EQ(raised([&] { port.CommRead(); }), "Input/output error");
    EXPECT_EQ(raised([&] { port.CommWrite(toBytes("x")); }), "Input/output error");
    EXPECT_TRUE(port.CommIsOpen());  // the caller closes it
    port.CommClose();
    EXPECT_FALSE(port.CommIsOpen());
}

TEST(serCOMM, ClosedObjectTouchesNoDescriptor) {
    Pty pty;
    serCOMM port(pty.resolver());
    port.CommOpen("\\\\.\\COM7", "9600,n,8,1");
    port.CommClose();
    port.CommClose();  // harmless

    // The freed descriptor number goes to the next file opened; the port must never reach it.
    char path[] = "/tmp/sercomm-reuse-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    for (auto& op : std::vector<std::function<void()>>{
             [&] { port.CommWrite(toBytes("stray")); }, [&] { port.CommRead(); }, [&] { port.CommInQueue(); },
             [&] { port.CommOutQueue(); }, [&] { port.CommSet("9600,n,8,1"); }})
        EXPECT_EQ(raised(op), "Port not open");
    port.CommFlush();
    EXPECT_EQ(port.CommSetLine(2, true), 0);
    EXPECT_EQ(port.CommSetLine(1, true), 0);
    bool changed = false;
    port.CommGetLine(changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 0);  // nothing landed in the other file
    ::close(fd);
    ::unlink(path);
}

TEST(serCOMM, ModemLinesFromTheDriverOrTheTest) {
    Pty pty;
    serCOMM port(pty.resolver());
    port.CommOpen("\\\\.\\COM7", "9600,n,8,1");

    // A pseudo-terminal has no modem lines: all read as off, nothing changed.
    bool changed = false;
    EXPECT_EQ(port.CommGetLine(changed), 0);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(port.CommCTS() || port.CommDSR() || port.CommRing() || port.CommCD());

    ModemLines lines;
    int asked = 0;
    port.setModemLineSource([&](int) {
        ++asked;
        return std::optional<ModemLines>(lines);
    });
    lines.cts = true;
    EXPECT_FALSE(port.CommCTS());  // the property does not poll
    changed = false;
    port.CommGetLine(changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(port.CommCTS());
    changed = false;
    port.CommGetLine(changed);  // CTS still on: no change
    EXPECT_FALSE(changed);

    lines = {true, true, true, true};
    changed = false;
    port.CommGetLine(changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(port.CommDSR() && port.CommRing() && port.CommCD());
    lines.cd = false;
    changed = false;
    port.CommGetLine(changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(port.CommCD());
    EXPECT_TRUE(port.CommCTS());

    // A failed read of the lines reads as all off.
    port.setModemLineSource([](int) { return std::optional<ModemLines>(); });
    changed = false;
    port.CommGetLine(changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(port.CommCTS() || port.CommDSR() || port.CommRing());

    // The recorded lines outlive CommClose; DTR and RTS follow CommSetLine only.
    port.setModemLineSource([&](int) { return std::optional<ModemLines>(lines); });
    port.CommGetLine(changed);
    port.CommClose();
    EXPECT_TRUE(port.CommCTS());
    EXPECT_GT(asked, 0);
    EXPECT_FALSE(port.CommDTR());
    port.CommSetLine(2, true);
    port.CommSetLine(3, true);
    EXPECT_TRUE(port.CommDTR() && port.CommRTS());
    port.CommSetLine(3, false);
    EXPECT_FALSE(port.CommRTS());
}

TEST(serCOMM, PortListAndErrorReport) {
    Pty pty;
    serCOMM port([&](const std::string& name) {
        return comPortNumber(name) == 3 ? pty.slavePath : "/nonexistent/" + name;
    });
    std::string ports = port.enumeratePorts();
    ASSERT_EQ(ports.size(), 255u);
    EXPECT_EQ(ports[2], '\x01');
    EXPECT_EQ(std::count(ports.begin(), ports.end(), '\x01'), 1);

    std::string message = "old";
    EXPECT_EQ(port.CommGetError(message), 0);
    EXPECT_EQ(message, "Error (0):  - ");
    EXPECT_EQ(SerialError::kNumber, -2147221504);
    EXPECT_STREQ(SerialError::kSource, "serComm");
}

}  // namespace
}  // namespace tarvik
