#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include <termios.h>

#include "core/serialport.h"
#include "core/serialsettings.h"

namespace tarvik {

// The four modem input lines.
struct ModemLines {
    bool cts = false;
    bool dsr = false;
    bool ring = false;
    bool cd = false;
};

// The terminal settings of a port with this line format: raw bytes, receiver on, modem control lines
// ignored for opening (CLOCAL), reads that never wait, parity sent but never checked, hardware handshake
// when `flow` is set, and a standard baud rate's speed (termios names no other rate: CommSet sets those
// through setLineSpeed). Everything else of `base` stays.
termios lineTermios(const termios& base, const LineSettings& s, bool flow);

// One serial port on a Linux tty device (termios, ioctl, poll). The device is opened non-blocking and for
// exclusive use; reads return what the driver holds, a write waits for the driver at most 2000 ms. After
// CommClose the object holds no descriptor at all: operations that need the device raise "Port not open".
class serCOMM : public SerialPort {
public:
    static constexpr std::chrono::milliseconds kWriteTimeout{2000};

    explicit serCOMM(PortResolver resolver = defaultDevicePath);
    ~serCOMM() override;
    serCOMM(const serCOMM&) = delete;
    serCOMM& operator=(const serCOMM&) = delete;

    // A text of 255 characters: character i (from 1) is "\x01" when the device of "\\.\COMi" exists.
    std::string enumeratePorts() const;

    void CommOpen(const std::string& strPort, const std::string& strSettings, bool flow = false) override;
    void CommSet(const std::string& strSettings, bool flow = false);
    void CommClose() override;
    void CommFlush() override;
    Bytes CommRead() override;
    std::int32_t CommWrite(const Bytes& data) override;
    std::int32_t CommGetLine(bool& changed) override;
    std::int32_t CommSetLine(std::int16_t line, bool state) override;
    std::int32_t CommGetError(std::string& strMessage) const;

    bool CommIsOpen() const override { return isOpen_; }
    bool CommCTS() const override { return lines_.cts; }
    bool CommDSR() const override { return lines_.dsr; }
    bool CommRing() const override { return lines_.ring; }
    bool CommCD() const override { return lines_.cd; }
    bool CommDTR() const override { return dtr_; }
    bool CommRTS() const override { return rts_; }
    std::int16_t CommInQueue() override;
    std::int16_t CommOutQueue() override;

    // Where CommGetLine reads the modem lines: the driver (TIOCMGET) unless a test supplies them, for
    // devices without modem lines such as pseudo-terminals. A failed read gives all lines off.
    using ModemLineSource = std::function<std::optional<ModemLines>(int fd)>;
    void setModemLineSource(ModemLineSource source) { modemLines_ = std::move(source); }

    std::string devicePath() const override { return path_; }

private:
    static std::string CommErrorText(int code);
    [[noreturn]] static void raiseErrno(int code);
    int requireOpen() const;
    std::int16_t queueCount(unsigned long request);
    void releaseDevice();

    PortResolver resolver_;
    ModemLineSource modemLines_;
    std::int32_t lastError_ = 0;
    std::string errorSource_;
    std::string errorText_;
    int fd_ = -1;
    bool exclusive_ = false;  // this object holds the lock and set the tty's exclusive flag
    bool isOpen_ = false;
    std::string path_;
    ModemLines lines_;
    bool dtr_ = false;
    bool rts_ = false;
};

// Tests only: when the environment variable TARVIK_TEST_MODEM_LINES names a folder, the i-th port of
// `ports` (from 1) reads its modem lines from the file "serCommi" there while that file exists: the words
// CTS, DSR, RI and CD it holds are the lines that are on (a simulator rewrites it as its lines change).
// Without the file the driver's lines count. Pseudo-terminals have no modem lines of their own.
void modemLinesFromTestFolder(std::initializer_list<serCOMM*> ports);

}  // namespace tarvik
