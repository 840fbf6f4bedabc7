#pragma once

// A serial port held in memory: the test queues the bytes the device would send, reads back what was
// written, and makes the port fail the way a removed device does (the queue query raises).

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/serialport.h"

namespace tarvik::test {

class FakeSerialPort : public SerialPort {
public:
    bool open = true;
    std::string queued;      // bytes waiting to be read
    bool removed = false;    // CommInQueue raises, as for a device that has gone
    bool readFails = false;  // CommRead raises
    int failingWrites = 0;   // the next n writes raise
    std::vector<std::string> writes;
    bool keepWrites = true;  // false: writes are taken and dropped (a fuzz target that never reads them)
    int inQueueCalls = 0;
    int readCalls = 0;
    int closeCalls = 0;
    bool cts = false;               // the clear-to-send line
    std::function<void()> onClose;  // runs when an open port is closed

    void CommOpen(const std::string&, const std::string&, bool) override { open = true; }
    void CommClose() override {
        ++closeCalls;
        if (!open) return;
        open = false;
        queued.clear();
        if (onClose) onClose();
    }
    void CommFlush() override { queued.clear(); }
    Bytes CommRead() override {
        ++readCalls;
        if (readFails) throw SerialError("The device does not recognize the command.");
        Bytes out(queued.begin(), queued.end());
        queued.clear();
        return out;
    }
    std::int32_t CommWrite(const Bytes& data) override {
        if (failingWrites > 0) {
            --failingWrites;
            throw SerialError("Write timed out");
        }
        if (keepWrites) writes.emplace_back(data.begin(), data.end());
        return static_cast<std::int32_t>(data.size());
    }
    std::int32_t CommGetLine(bool& changed) override {
        changed = false;
        return 0;
    }
    std::int32_t CommSetLine(std::int16_t, bool) override { return 0; }
    bool CommIsOpen() const override { return open; }
    bool CommCTS() const override { return cts; }
    bool CommDSR() const override { return false; }
    bool CommRing() const override { return false; }
    bool CommCD() const override { return false; }
    bool CommDTR() const override { return false; }
    bool CommRTS() const override { return false; }
    std::string devicePath() const override { return {}; }
    std::int16_t CommInQueue() override {
        ++inQueueCalls;
        if (removed) throw SerialError("The device does not recognize the command.");
        return static_cast<std::int16_t>(std::min<std::size_t>(queued.size(), 32767));
    }
    std::int16_t CommOutQueue() override { return 0; }
};

}  // namespace tarvik::test
