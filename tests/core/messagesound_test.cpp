// The incoming-message sound: the embedded WAVE file, its header reader, and playSounds over a recording
// output and over the real audio output.
#include <gtest/gtest.h>

#include <QMediaDevices>
#include <cstring>

#include "app/application.h"
#include "core/messagesound.h"
#include "platform/qtsoundoutput.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

// An output that "plays" until the test ends the sound.
struct RecordingOutput : SoundOutput {
    std::vector<Bytes> started;
    bool playing = false;
    bool isPlaying() override { return playing; }
    void play(const Bytes& wave) override {
        started.push_back(wave);
        playing = true;
    }
};

Bytes wave(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
           const Bytes& samples, bool extraChunk = false) {
    auto u32 = [](Bytes& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto u16 = [](Bytes& b, std::uint16_t v) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    };
    Bytes body = toBytes("WAVEfmt ");
    u32(body, 16);
    u16(body, format);
    u16(body, channels);
    u32(body, rate);
    u32(body, rate * channels * bits / 8);
    u16(body, std::uint16_t(channels * bits / 8));
    u16(body, bits);
    if (extraChunk) {  // an odd-sized chunk before the data, padded to even
        Bytes list = toBytes("LIST");
        u32(list, 3);
        list.insert(list.end(), {'a', 'b', 'c', 0});
        body.insert(body.end(), list.begin(), list.end());
    }
    Bytes data = toBytes("data");
    u32(data, std::uint32_t(samples.size()));
    data.insert(data.end(), samples.begin(), samples.end());
    body.insert(body.end(), data.begin(), data.end());
    Bytes file = toBytes("RIFF");
    u32(file, std::uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(MessageSound, TheEmbeddedSoundIsShortMonoPcm) {
    Bytes msg = readMessageSound();
    ASSERT_EQ(msg.size(), 21624u);
    auto info = parseWave(msg);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->sampleRate, 22050);
    EXPECT_EQ(info->bitsPerSample, 8);
    EXPECT_EQ(info->dataOffset, 44u);
    EXPECT_EQ(info->dataSize, 21579u);
    // Not silence, and it fades out to the 8-bit midpoint so that it ends without a click.
    auto [lo, hi] = std::minmax_element(msg.begin() + 44, msg.begin() + 44 + 21579);
    EXPECT_GT(*hi - *lo, 100);
    EXPECT_NEAR(int(msg[44 + 21578]), 128, 2);
}

TEST(MessageSound, HeaderReaderTakesPcmAndRefusesTheRest) {
    Bytes samples(100, 0x80);
    auto ok = parseWave(wave(1, 2, 44100, 16, samples, true));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->channels, 2);
    EXPECT_EQ(ok->bitsPerSample, 16);
    EXPECT_EQ(ok->dataOffset, 12u + 24u + 12u + 8u);
    EXPECT_EQ(ok->dataSize, 100u);

    Bytes truncated = wave(1, 1, 22050, 8, samples);
    truncated.resize(truncated.size() - 40);
    auto cut = parseWave(truncated);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->dataSize, 60u);  // what the file holds

    Bytes notRiff = wave(1, 1, 22050, 8, samples);
    notRiff[0] = 'X';
    Bytes noData = wave(1, 1, 22050, 8, {});
    Bytes headerOnly = wave(1, 1, 22050, 8, samples);
    headerOnly.resize(30);
    Bytes hugeChunk = wave(1, 1, 22050, 8, samples, true);
    hugeChunk[36 + 4] = 0xff;  // the LIST chunk claims more bytes than there are
    hugeChunk[36 + 7] = 0xff;
    for (const Bytes& bad :
         {Bytes{}, toBytes("RIFF"), notRiff, noData, headerOnly, hugeChunk,
          wave(3, 1, 22050, 32, samples),  // floating point
          wave(1, 0, 22050, 8, samples), wave(1, 1, 22050, 12, samples), wave(1, 1, 0, 8, samples)})
        EXPECT_FALSE(parseWave(bad)) << bad.size();
}

TEST(MessageSound, PlaysOnceAndDoesNotRestartWhilePlaying) {
    test::RecordingLog log;
    RecordingOutput out;
    MessageSound sound(out, log);
    sound.msgWave = readMessageSound();

    sound.playSounds();
    sound.playSounds();  // a second message within the sound
    ASSERT_EQ(out.started.size(), 1u);
    EXPECT_EQ(out.started[0], sound.msgWave);

    out.playing = false;  // the sound is over
    sound.playSounds();
    EXPECT_EQ(out.started.size(), 2u);
    EXPECT_TRUE(log.lines.empty());
}

TEST(MessageSound, EmptySoundLogsTheErrorAndPlaysNothing) {
    test::RecordingLog log;
    RecordingOutput out;
    MessageSound sound(out, log);
    sound.playSounds();
    EXPECT_TRUE(out.started.empty());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "<ERROR> playSounds (Subscript out of range)");
}

TEST(MessageSound, RealOutputWithoutADeviceIsNoFailure) {
    test::RecordingLog log;
    QtSoundOutput out;
    MessageSound sound(out, log);
    sound.msgWave = readMessageSound();
    sound.playSounds();
    sound.playSounds();
    EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    if (QMediaDevices::audioOutputs().isEmpty()) {
        EXPECT_FALSE(out.isPlaying());
    }

    // A sound that is no WAVE file is reported, not played.
    QtSoundOutput fresh;
    MessageSound broken(fresh, log);
    broken.msgWave = toBytes("not a sound");
    broken.playSounds();
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "<ERROR> playSounds (Invalid WAVE data)");
}

}  // namespace
}  // namespace tarvik
