#include "platform/pulsesoundoutput.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace tarvik {

// The few declarations of the sound server's simple playback interface that are used here (a stable C
// interface: the library's soname changes with any incompatible change).
namespace pa {
struct Simple;
enum SampleFormat : int { U8 = 0, S16LE = 3, S32LE = 7 };
struct SampleSpec {
    SampleFormat format;
    std::uint32_t rate;
    std::uint8_t channels;
};
struct BufferAttr {
    std::uint32_t maxlength, tlength, prebuf, minreq, fragsize;
};
constexpr int streamPlayback = 1;
constexpr std::uint32_t serverDefault = ~std::uint32_t{0};
}  // namespace pa

struct PulseSoundOutput::Api {
    pa::Simple* (*open)(const char* server, const char* name, int direction, const char* device,
                        const char* streamName, const pa::SampleSpec* spec, const void* channelMap,
                        const pa::BufferAttr* attr, int* error);
    int (*write)(pa::Simple*, const void* data, std::size_t bytes, int* error);
    int (*drain)(pa::Simple*, int* error);
    int (*flush)(pa::Simple*, int* error);
    void (*close)(pa::Simple*);
};

namespace {

template <typename F>
bool symbol(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}

}  // namespace

PulseSoundOutput::PulseSoundOutput(std::string library, Now now)
    : library_(std::move(library)), now_(std::move(now)) {}

PulseSoundOutput::~PulseSoundOutput() {
    stop_ = true;
    if (player_.joinable()) player_.join();
    delete api_;
    // The library stays loaded: the sound server's client library keeps process-wide state that is not
    // made to be unloaded.
}

bool PulseSoundOutput::isPlaying() {
    return playing_;
}

void PulseSoundOutput::play(const Bytes& wave) {
    auto info = parseWave(wave);
    if (!info) throw std::runtime_error("Invalid WAVE data");
    if (player_.joinable()) {  // a sound before this one: cut short if it still plays
        stop_ = true;
        player_.join();
        stop_ = false;
    }
    if (loadTried_ && !api_) return;    // no client library on this machine
    if (now_() < retryAt_) return;      // no sound server a moment ago
    playing_ = true;
    Bytes samples(wave.begin() + static_cast<std::ptrdiff_t>(info->dataOffset),
                  wave.begin() + static_cast<std::ptrdiff_t>(info->dataOffset + info->dataSize));
    player_ = std::thread(&PulseSoundOutput::run, this, std::move(samples), *info);
}

void PulseSoundOutput::run(Bytes samples, WaveInfo format) {
    struct Done {
        std::atomic<bool>& playing;
        ~Done() { playing = false; }
    } done{playing_};

    if (!loadTried_) {
        loadTried_ = true;
        // Loading the library (and the sound server's client with its codecs) happens here, on the
        // player thread, so that the window thread never waits for it.
        if (void* library = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            auto api = std::make_unique<Api>();
            if (symbol(library, "pa_simple_new", api->open) && symbol(library, "pa_simple_write", api->write) &&
                symbol(library, "pa_simple_drain", api->drain) && symbol(library, "pa_simple_flush", api->flush) &&
                symbol(library, "pa_simple_free", api->close))
                api_ = api.release();
        }
    }
    if (!api_) return;  // no sound server client on this machine

    const std::uint32_t frame = std::uint32_t(format.channels * format.bitsPerSample / 8);
    const pa::SampleSpec spec{format.bitsPerSample == 8    ? pa::U8
                              : format.bitsPerSample == 16 ? pa::S16LE
                                                           : pa::S32LE,
                              std::uint32_t(format.sampleRate), std::uint8_t(format.channels)};
    // A server buffer of a tenth of a second: the writes keep pace with the playing, so a stop between two
    // writes takes effect soon and the final drain is short.
    const std::uint32_t tenth = std::max<std::uint32_t>(1, std::uint32_t(format.sampleRate) / 10) * frame;
    const pa::BufferAttr attr{pa::serverDefault, tenth, pa::serverDefault, pa::serverDefault, pa::serverDefault};
    int error = 0;
    pa::Simple* stream = api_->open(nullptr, "Tarvik", pa::streamPlayback, nullptr, "Message", &spec, nullptr,
                                     &attr, &error);
    if (!stream) {  // no sound server or no output: silence, and no new attempt for a while
        retryAt_ = now_() + kRetryAfter;
        return;
    }

    bool written = true;
    for (std::size_t at = 0; at < samples.size() && !stop_ && written; at += tenth) {
        const std::size_t n = std::min<std::size_t>(tenth, samples.size() - at);
        written = api_->write(stream, samples.data() + at, n, &error) == 0;
    }
    if (stop_ || !written)
        api_->flush(stream, &error);
    else
        api_->drain(stream, &error);
    api_->close(stream);
}

}  // namespace tarvik
