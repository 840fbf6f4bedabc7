#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace tarvik {

// A failure of a serial port operation: always the number 0x80040000 and the source "serComm".
class SerialError : public std::runtime_error {
public:
    explicit SerialError(const std::string& description) : std::runtime_error(description) {}
    static constexpr std::int32_t kNumber = static_cast<std::int32_t>(0x80040000u);
    static constexpr const char* kSource = "serComm";
};

// A write that timed out after the port had taken the first `written` bytes of the data (maybe none).
class SerialWriteTimeout : public SerialError {
public:
    SerialWriteTimeout(const std::string& description, std::size_t written)
        : SerialError(description), written(written) {}
    std::size_t written;
};

// One serial port, polled from timers: reads never wait, a write waits at most 2000 ms, failures are
// raised as SerialError. The program's serial ports are opened by the name "\\.\COM" + number, which the
// implementation maps to a device path.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual void CommOpen(const std::string& strPort, const std::string& strSettings, bool flow = false) = 0;
    virtual void CommClose() = 0;
    virtual void CommFlush() = 0;
    virtual Bytes CommRead() = 0;
    virtual std::int32_t CommWrite(const Bytes& data) = 0;
    virtual std::int32_t CommGetLine(bool& changed) = 0;
    virtual std::int32_t CommSetLine(std::int16_t line, bool state) = 0;

    virtual bool CommIsOpen() const = 0;
    virtual bool CommCTS() const = 0;
    virtual bool CommDSR() const = 0;
    virtual bool CommRing() const = 0;
    virtual bool CommCD() const = 0;
    virtual bool CommDTR() const = 0;
    virtual bool CommRTS() const = 0;
    virtual std::int16_t CommInQueue() = 0;
    virtual std::int16_t CommOutQueue() = 0;

    // The device path the last CommOpen resolved its port name to (empty before any, or when the name could
    // not be resolved), so that a failure can name the device.
    virtual std::string devicePath() const = 0;
};

// The device name of a port: "\\.\COM3" -> the [PORTS] COM3 setting, else /dev/ttyS2.
using PortResolver = std::function<std::string(const std::string& portName)>;

// The number n of a port name "\\.\COMn" (also "COMn", any case), or 0 when the name has another form.
int comPortNumber(std::string_view portName);

// The device of a port without a [PORTS] entry: "\\.\COMn" -> /dev/ttyS(n-1); a name of another form is
// taken as the device path itself.
std::string defaultDevicePath(const std::string& portName);

}  // namespace tarvik
