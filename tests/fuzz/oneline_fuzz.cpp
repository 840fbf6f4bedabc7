// Arbitrary text through the event log's line folding: no crash, and the result is one line that never
// holds a line feed or carriage return, and never two spaces in a row.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/eventlog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string out = tarvik::oneLine(in);
    if (out.find('\n') != std::string::npos || out.find('\r') != std::string::npos) std::abort();
    if (out.find("  ") != std::string::npos) std::abort();
    if (out.size() > 2 * size) std::abort();
    return 0;
}
