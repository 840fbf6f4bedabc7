/*
 * Moves received GPS text, polled from a serial port or delivered as UDP datagrams, through a line
 * splitter for each input into the Positioning object given to it. The constructors hook the
 * handlers to the timer or socket, and from then on those events drive the work. The in-use flags
 * are tested line by line after splitting, so an input that is switched off still drains and
 * leaves no stale backlog.
 */
#include "position/gpsinputs.h"

#include "core/guard.h"

namespace tarvik {

GpsSerialReader::GpsSerialReader(SerialPort& serComm2, Timer& timer5, Settings& settings, EventLog& log,
                                 Positioning& positioning)
    : serComm2_(serComm2), timer5_(timer5), settings_(settings), log_(log), positioning_(positioning) {
    timer5_.setInterval(200);
    timer5_.onTimeout = [this] { tick(); };
}

void GpsSerialReader::tick() {
    std::string text;
    try {
        if (!serComm2_.CommIsOpen()) return;
        if (serComm2_.CommInQueue() <= 0) return;
        text = toString(serComm2_.CommRead());
        if (settings_.gpsDebug) log_.addText1("<DEBUG> GPS=" + text);
    } catch (...) {
        // The device has gone (unplugged, driver changed): stop polling it until the port is opened again.
        silently([&] { timer5_.stop(); });
        // The stop and the close are shielded separately, so a failure in either one cannot keep
        // the error from being logged.
        log_.addText1("<ERROR> GPS COM port error. Port may have been removed or driver update required");
        silently([&] { serComm2_.CommClose(); });
        return;
    }
    guarded(log_, "GPS Timer", [&] {
        gpsSerialBuffer_.feed(text, [&](std::string_view line) {
            // The inner guard confines a failure to its own line; without it the exception would
            // leave feed and the remaining lines would wait for the next tick.
            guarded(log_, "GPS Timer", [&] {
                if (settings_.gpsActive) positioning_.parseGPS(line);
            });
        });
    });
}

GpsUdpInput::GpsUdpInput(UdpSocket& winsock4, Settings& settings, EventLog& log, Positioning& positioning)
    : winsock4_(winsock4), settings_(settings), log_(log), positioning_(positioning) {
    winsock4_.onDatagram = [this](const Bytes& data, const std::string&) { udpGPSData(data); };
    winsock4_.onError = [this](const std::string& description) { socketError(description); };
}

void GpsUdpInput::udpGPSData(const Bytes& data) {
    guarded(log_, "UDP GPS Data", [&] {
        gpsUdpBuffer_.feed(toString(data), [&](std::string_view line) {
            guarded(log_, "UDP GPS Data", [&] {
                if (settings_.gpsUDPActive) positioning_.parseGPS(line);
            });
        });
    });
}

void GpsUdpInput::socketError(const std::string& description) {
    log_.addText1("<WARNING> UDP GPS connection (" + description + ")");
}

}  // namespace tarvik
