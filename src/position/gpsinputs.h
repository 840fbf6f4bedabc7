#pragma once

#include <string>

#include "core/eventlog.h"
#include "core/serialport.h"
#include "core/settings.h"
#include "core/timer.h"
#include "core/udpsocket.h"
#include "position/nmea.h"
#include "position/positioning.h"

namespace tarvik {

// The serial GPS receiver's reader: each tick of its 200 ms timer (Timer5) takes whatever the port
// (serComm2) has queued, cuts it into NMEA lines and, while the serial GPS is in use, parses them. A port
// that fails (the device removed) stops the timer, is closed and is logged once. The port opener opens the
// port and starts the reader; the buffer lives as long as the reader, across re-opens.
class GpsSerialReader {
public:
    GpsSerialReader(SerialPort& serComm2, Timer& timer5, Settings& settings, EventLog& log,
                    Positioning& positioning);

    // The opener's hooks: start the 200 ms polling after a successful open, stop it before closing.
    void start() { timer5_.start(); }
    void stop() { timer5_.stop(); }
    bool running() const { return timer5_.isActive(); }
    SerialPort& port() { return serComm2_; }

    // One tick of Timer5.
    void tick();

    const std::string& pending() const { return gpsSerialBuffer_.pending(); }

private:
    SerialPort& serComm2_;
    Timer& timer5_;
    Settings& settings_;
    EventLog& log_;
    Positioning& positioning_;
    NmeaLineSplitter gpsSerialBuffer_;
};

// NMEA sentences in UDP datagrams (Winsock4): each datagram's text is cut into lines like the serial
// input's and, while UDP GPS is in use, parsed. Socket errors are logged as warnings; the socket stays
// bound. The opener binds and closes the socket through bind() and close().
class GpsUdpInput {
public:
    GpsUdpInput(UdpSocket& winsock4, Settings& settings, EventLog& log, Positioning& positioning);

    // The opener's hooks.
    UdpSocket::BindResult bind(int port, std::string& errorText) { return winsock4_.bind(port, errorText); }
    void close() { winsock4_.close(); }
    bool bound() const { return winsock4_.state() == 1; }
    UdpSocket& socket() { return winsock4_; }

    // The data-arrival and error events of the socket.
    void udpGPSData(const Bytes& data);
    void socketError(const std::string& description);

    const std::string& pending() const { return gpsUdpBuffer_.pending(); }

private:
    UdpSocket& winsock4_;
    Settings& settings_;
    EventLog& log_;
    Positioning& positioning_;
    NmeaLineSplitter gpsUdpBuffer_;
};

}  // namespace tarvik
