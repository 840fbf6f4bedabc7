// A stand-in for the sound server's simple playback library (libpulse-simple.so.0), built as a loadable
// module for the sound output's tests: it exports the five entry points the output calls and records what
// it was given. The test reaches the record through the fakepulse_* functions of the same loaded module.
// The server can be absent (pa_simple_new fails), and the drain can be held until the test lets it go, so
// that a test sees a sound that is still playing.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "fakepulse.h"

namespace {

struct SampleSpec {
    int format;
    std::uint32_t rate;
    std::uint8_t channels;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool serverPresent = true;
    bool holdDrain = false;
    int attempts = 0, opened = 0, drained = 0, flushed = 0, closed = 0;
    bool draining = false;
    SampleSpec spec{};
    std::vector<unsigned char> written;
};

State& state() {
    static State s;
    return s;
}

int stream;  // the one stream handle handed out

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* pa_simple_new(const char*, const char*, int direction, const char*,
                                                           const char*, const SampleSpec* spec, const void*,
                                                           const void*, int* error) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    ++s.attempts;
    if (!s.serverPresent || direction != 1) {
        if (error) *error = 6;  // connection refused
        return nullptr;
    }
    ++s.opened;
    s.spec = *spec;
    return &stream;
}

__attribute__((visibility("default"))) int pa_simple_write(void*, const void* data, std::size_t bytes, int*) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto* p = static_cast<const unsigned char*>(data);
    s.written.insert(s.written.end(), p, p + bytes);
    return 0;
}

__attribute__((visibility("default"))) int pa_simple_drain(void*, int*) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.draining = true;
    s.changed.notify_all();
    // Held at most 10 s, so a test that fails never hangs.
    s.changed.wait_for(lock, std::chrono::seconds(10), [&] { return !s.holdDrain; });
    s.draining = false;
    ++s.drained;
    return 0;
}

__attribute__((visibility("default"))) int pa_simple_flush(void*, int*) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    ++s.flushed;
    return 0;
}

__attribute__((visibility("default"))) void pa_simple_free(void*) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    ++s.closed;
    s.changed.notify_all();
}

// The test's side (the record: fakepulse.h).

__attribute__((visibility("default"))) void fakepulse_reset(bool serverPresent, bool holdDrain) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.serverPresent = serverPresent;
    s.holdDrain = holdDrain;
    s.attempts = s.opened = s.drained = s.flushed = s.closed = 0;
    s.spec = {};
    s.written.clear();
}

__attribute__((visibility("default"))) void fakepulse_release() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.holdDrain = false;
    s.changed.notify_all();
}

// Copies the record and up to `capacity` written bytes into `bytes`.
__attribute__((visibility("default"))) FakePulseRecord fakepulse_record(unsigned char* bytes, std::size_t capacity) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.written.empty()) std::memcpy(bytes, s.written.data(), std::min(capacity, s.written.size()));
    return {s.attempts, s.opened,      s.drained,         s.flushed,       s.closed,
            s.draining, s.spec.format, s.spec.rate, int(s.spec.channels), s.written.size()};
}

}  // extern "C"
