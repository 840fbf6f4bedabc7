// Arbitrary bytes as the outbox file: the reader never reads outside the file, every record it accepts
// lies within the part it keeps and writes back to exactly the bytes it was read from, and reading the kept
// part again gives the same records.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "link/outbox.h"

using namespace tarvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> file(data, size);
    outbox::Scan s = outbox::scan(file);
    if (s.validLength > size) std::abort();

    std::size_t previousEnd = 0;
    for (const outbox::Record& r : s.records) {
        if (r.position < 1) std::abort();
        const std::size_t at = static_cast<std::size_t>(r.position) - 1;
        if (at < previousEnd) std::abort();
        if (r.status > 1 || r.priority > 10 || r.data.empty()) std::abort();
        auto bytes = outbox::encode(r.status, r.priority, r.pagerNumber, r.messageNumber, r.data);
        if (!bytes) std::abort();
        const std::size_t end = at + bytes->size();
        if (end > s.validLength) std::abort();
        for (std::size_t i = 0; i < bytes->size(); ++i)
            if ((*bytes)[i] != data[at + i]) std::abort();
        previousEnd = end;
    }

    outbox::Scan again = outbox::scan(file.first(s.validLength));
    if (again.validLength != s.validLength || again.records.size() != s.records.size() ||
        again.skipped != s.skipped || again.damaged != s.damaged)
        std::abort();
    for (std::size_t i = 0; i < s.records.size(); ++i)
        if (again.records[i].position != s.records[i].position || again.records[i].data != s.records[i].data)
            std::abort();
    return 0;
}
