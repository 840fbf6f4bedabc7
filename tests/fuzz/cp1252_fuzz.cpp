// Arbitrary bytes through the Windows-1252 codec: bytes to UTF-8 and back give the same bytes; arbitrary
// input read as UTF-8 either fails or gives bytes that decode back to exactly that input.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/cp1252.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);

    std::string utf8 = tarvik::cp1252ToUtf8(in);
    auto back = tarvik::utf8ToCp1252(utf8);
    if (!back || *back != in) std::abort();

    if (auto bytes = tarvik::utf8ToCp1252(in)) {
        if (bytes->size() > size) std::abort();
        if (tarvik::cp1252ToUtf8(*bytes) != in) std::abort();
    }
    return 0;
}
