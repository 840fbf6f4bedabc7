/*
 * Reads the number out of a COM port name and derives the default ttyS path from it.
 */
#include "core/serialport.h"

namespace tarvik {

int comPortNumber(std::string_view name) {
    if (name.substr(0, 4) == "\\\\.\\") name.remove_prefix(4);
    // Three letters and one to four digits, so n stays at 9999 or less.
    if (name.size() < 4 || name.size() > 7) return 0;
    for (int i = 0; i < 3; ++i)
        if ((name[i] & ~0x20) != "COM"[i]) return 0;
    int n = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string defaultDevicePath(const std::string& portName) {
    int n = comPortNumber(portName);
    if (n > 0) return "/dev/ttyS" + std::to_string(n - 1);
    return portName;
}

}  // namespace tarvik
