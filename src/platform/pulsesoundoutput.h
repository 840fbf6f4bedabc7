#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "core/messagesound.h"

namespace tarvik {

// Plays WAVE files from memory through the sound server's simple playback interface (libpulse-simple),
// loaded by its soname at the first sound: a start of the program loads no audio library at all. Each
// sound plays on a short-lived thread of its own, which connects to the server, writes the samples, waits
// until they have been played and disconnects; the window thread only starts it and shares nothing with it
// but the two flags. Without the library or a sound server every sound is skipped, silently.
class PulseSoundOutput : public SoundOutput {
public:
    // `library`: what dlopen is given (the system's soname; tests pass a stand-in).
    explicit PulseSoundOutput(std::string library = "libpulse-simple.so.0");
    ~PulseSoundOutput() override;  // a sound still playing is cut short

    bool isPlaying() override;
    void play(const Bytes& wave) override;

    struct Api;  // the library's entry points, once loaded

private:
    void run(Bytes samples, WaveInfo format);

    std::string library_;
    // Touched by the player threads only: each runs after the one before it has been joined.
    Api* api_ = nullptr;
    bool loadTried_ = false;

    std::thread player_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> stop_{false};
};

}  // namespace tarvik
