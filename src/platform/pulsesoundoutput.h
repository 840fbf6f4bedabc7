#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/messagesound.h"

namespace tarvik {

// Plays WAVE files from memory through the sound server's simple playback interface (libpulse-simple),
// loaded by its soname at the first sound: a start of the program loads no audio library at all. Each
// sound plays on a short-lived thread of its own, which connects to the server, writes the samples, waits
// until they have been played and disconnects; the window thread only starts it and shares nothing with it
// but the two flags. Without the library or a sound server every sound is skipped, silently: without the
// library no sound is tried again, and after a failed connection none for a minute, since asking for an
// absent server (the client reads its configuration and looks for the server's socket each time) would
// cost more than the whole of a received message.
class PulseSoundOutput : public SoundOutput {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kRetryAfter{60};

    // `library`: what dlopen is given (the system's soname; tests pass a stand-in); `now`: the clock of the
    // retry after a failed connection (tests pass their own).
    explicit PulseSoundOutput(std::string library = "libpulse-simple.so.0",
                              Now now = [] { return std::chrono::steady_clock::now(); });
    ~PulseSoundOutput() override;  // a sound still playing is cut short

    bool isPlaying() override;
    void play(const Bytes& wave) override;

    struct Api;  // the library's entry points, once loaded

private:
    void run(Bytes samples, WaveInfo format);

    std::string library_;
    Now now_;
    // Written by the player threads, each after the one before it has been joined, and read by play()
    // only after joining the last one.
    Api* api_ = nullptr;
    bool loadTried_ = false;
    std::chrono::steady_clock::time_point retryAt_{};  // no connection tried before this

    std::thread player_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> stop_{false};
};

}  // namespace tarvik
