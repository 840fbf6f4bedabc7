#pragma once

#include <string>

namespace tarvik::test {

// The X server's own screen saver switched on by force from a connection of the test's. The server
// ends a forced saver when the forcing connection closes, so the connection stays open as long as
// this object lives.
class ForcedX11Saver {
public:
    explicit ForcedX11Saver(const std::string& display);
    ~ForcedX11Saver();
    ForcedX11Saver(const ForcedX11Saver&) = delete;
    ForcedX11Saver& operator=(const ForcedX11Saver&) = delete;

    bool connected() const { return display_ != nullptr; }
    // True while the server's screen saver is on.
    bool isOn();

private:
    void* display_ = nullptr;
};

}  // namespace tarvik::test
