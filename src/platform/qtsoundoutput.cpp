#include "platform/qtsoundoutput.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <stdexcept>

namespace tarvik {

QtSoundOutput::QtSoundOutput() = default;

QtSoundOutput::~QtSoundOutput() {
    if (sink_) sink_->stop();
}

bool QtSoundOutput::isPlaying() {
    return sink_ && sink_->state() == QAudio::ActiveState;
}

void QtSoundOutput::play(const Bytes& wave) {
    auto info = parseWave(wave);
    if (!info) throw std::runtime_error("Invalid WAVE data");

    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;  // no audio device: nothing to play on, and no failure

    QAudioFormat format;
    format.setSampleRate(info->sampleRate);
    format.setChannelCount(info->channels);
    format.setSampleFormat(info->bitsPerSample == 8    ? QAudioFormat::UInt8
                           : info->bitsPerSample == 16 ? QAudioFormat::Int16
                                                       : QAudioFormat::Int32);
    if (!device.isFormatSupported(format)) return;

    if (sink_) sink_->stop();
    buffer_.close();
    buffer_.setData(reinterpret_cast<const char*>(wave.data() + info->dataOffset),
                    static_cast<qsizetype>(info->dataSize));
    buffer_.open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->start(&buffer_);  // goes idle when the buffer runs dry: the sound is over
}

}  // namespace tarvik
