#pragma once

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <memory>

#include "core/messagesound.h"

namespace tarvik {

// Plays WAVE files from memory on the default audio output (Qt Multimedia). The sample bytes are copied
// into a buffer that the audio sink drains on its own; the sound plays while the sink is active. The
// output is looked for once, at the first sound; without one every sound is skipped, silently.
class QtSoundOutput : public SoundOutput {
public:
    QtSoundOutput();
    ~QtSoundOutput() override;

    bool isPlaying() override;
    void play(const Bytes& wave) override;

private:
    QAudioDevice audioOutput();

    bool lookedForOutput_ = false;
    QAudioDevice output_;
    std::unique_ptr<QAudioSink> sink_;
    QBuffer buffer_;
};

}  // namespace tarvik
