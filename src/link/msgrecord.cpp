#include "link/msgrecord.h"

// The store's whole-table loops live here, apart from the code that uses their results. The fuzz build
// leaves this file out of its coverage tracing (tests/fuzz/coverage-ignorelist.txt): a compare traced for
// each of 400 mostly free entries on every scheduler pass was most of the link targets' run time, and says
// nothing about the input.

namespace tarvik {

int nextUsedEntry(const MsgTable& table, int from, int end) {
    while (from < end && table[static_cast<std::size_t>(from)].length <= 0)
        ++from;
    return from;
}

void clearEntries(MsgTable& table, int end) {
    static const MsgRecord kFree{};
    for (int i = 0; i < end; ++i)
        table[static_cast<std::size_t>(i)] = kFree;
}

}  // namespace tarvik
