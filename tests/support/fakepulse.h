#pragma once

// What the stand-in sound server library (fakepulse.cpp, a loadable module) hands its test through
// fakepulse_record: the module and the test share this one definition.

#include <cstddef>
#include <cstdint>

struct FakePulseRecord {
    int attempts, opened, drained, flushed, closed;  // connections tried, made, and what each stream saw
    bool draining;
    int format;
    std::uint32_t rate;
    int channels;
    std::size_t writtenSize;
};
