// Arbitrary settings texts (from the settings file) and port names: no crash, the result is always a
// complete line format within its ranges, and the check of what a line can take never lets an impossible
// format through.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/serialport.h"
#include "core/serialsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    LineSettings s = parseLineSettings(in);
    if (s.dataBits < 4 || s.dataBits > 8) std::abort();
    if (!(s.baudRate >= 300)) std::abort();
    if (std::isfinite(s.baudRate) && std::nearbyint(s.baudRate) != s.baudRate) std::abort();
    if (!lineSettingsFault(s)) {
        if (!(s.baudRate <= kMaxBaudRate) || s.dataBits < 5) std::abort();
        if (s.stopBits == StopBits::OneAndHalf && s.dataBits != 5) std::abort();
        if (s.stopBits == StopBits::Two && s.dataBits == 5) std::abort();
    }
    int n = comPortNumber(in);
    if (n < 0 || n > 9999) std::abort();
    std::string path = defaultDevicePath(std::string(in));
    if (n > 0 && path != "/dev/ttyS" + std::to_string(n - 1)) std::abort();
    return 0;
}
