#pragma once

#include <cstddef>
#include <optional>

#include "core/bytes.h"
#include "core/eventlog.h"

namespace tarvik {

// The format and the sound data of a PCM RIFF WAVE file held in memory.
struct WaveInfo {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::size_t dataOffset = 0;  // where the sample bytes start in the file
    std::size_t dataSize = 0;    // how many sample bytes there are (cut to what the file holds)
};

// Reads the header chunks of a WAVE file: PCM with 1 to 8 channels of 8, 16 or 32 bits; nothing for
// anything else (another format, a broken or truncated header, no sound data).
std::optional<WaveInfo> parseWave(const Bytes& file);

// Plays a WAVE file from memory without waiting for it.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // True while a sound started by this output is still playing.
    virtual bool isPlaying() = 0;
    // Starts playing the whole file and returns at once. Without an audio device nothing is played and
    // nothing fails; a file that is no playable WAVE raises.
    virtual void play(const Bytes& wave) = 0;
};

// The incoming-message sound.
class MessageSound {
public:
    MessageSound(SoundOutput& output, EventLog& log) : output_(output), log_(log) {}

    // The sound as loaded at start-up; empty until then.
    Bytes msgWave;

    // Starts the sound and returns at once. While the sound is still playing a second call does nothing:
    // the running sound is neither cut short nor doubled.
    void playSounds();

private:
    SoundOutput& output_;
    EventLog& log_;
};

}  // namespace tarvik
