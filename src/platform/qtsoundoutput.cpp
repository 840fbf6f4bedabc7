#include "platform/qtsoundoutput.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <stdexcept>

namespace tarvik {
namespace {

QtMessageHandler previousHandler = nullptr;

// The audio back end says on standard error that it found no sound server ("PulseAudioService:
// pa_context_connect() failed"). A terminal without audio is normal and stays silent: those lines are
// dropped while the one look-up runs; every other message passes on.
void withoutSoundServerNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("PulseAudioService:"))) return;
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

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

    const QAudioDevice device = audioOutput();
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

QAudioDevice QtSoundOutput::audioOutput() {
    if (!lookedForOutput_) {
        lookedForOutput_ = true;
        previousHandler = qInstallMessageHandler(withoutSoundServerNoise);
        output_ = QMediaDevices::defaultAudioOutput();
        qInstallMessageHandler(previousHandler);
    }
    return output_;
}

}  // namespace tarvik
