// The incoming-message sound: the embedded WAVE file, its header reader, and playSounds over a recording
// output, over the sound server's playback library as the program loads it (a stand-in that records what it
// is given) and over the machine's own library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "app/application.h"
#include "core/messagesound.h"
#include "platform/pulsesoundoutput.h"
#include "support/fakepulse.h"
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

class FakePulse {
public:
    FakePulse() : handle_(dlopen(TARVIK_FAKE_PULSE, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) return;
        reset_ = reinterpret_cast<void (*)(bool, bool)>(dlsym(handle_, "fakepulse_reset"));
        release_ = reinterpret_cast<void (*)()>(dlsym(handle_, "fakepulse_release"));
        record_ = reinterpret_cast<FakePulseRecord (*)(unsigned char*, std::size_t)>(dlsym(handle_, "fakepulse_record"));
    }
    ~FakePulse() {
        if (handle_) dlclose(handle_);
    }
    bool loaded() const { return handle_ && reset_ && release_ && record_; }
    void reset(bool serverPresent, bool holdDrain) { reset_(serverPresent, holdDrain); }
    void release() { release_(); }
    FakePulseRecord record(Bytes* written = nullptr) {
        Bytes bytes(64 * 1024);
        FakePulseRecord r = record_(bytes.data(), bytes.size());
        if (written) *written = Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(r.writtenSize, bytes.size())));
        return r;
    }

private:
    void* handle_;
    void (*reset_)(bool, bool) = nullptr;
    void (*release_)() = nullptr;
    FakePulseRecord (*record_)(unsigned char*, std::size_t) = nullptr;
};

// Waits up to 5 s for `done`.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(MessageSound, PlaysThroughTheSoundServerWithoutWaiting) {
    FakePulse pulse;
    ASSERT_TRUE(pulse.loaded()) << dlerror();
    pulse.reset(true, true);  // a server; the sound "plays" until released
    test::RecordingLog log;
    PulseSoundOutput out(TARVIK_FAKE_PULSE);
    MessageSound sound(out, log);
    sound.msgWave = readMessageSound();

    sound.playSounds();  // returns while the sound plays
    ASSERT_TRUE(eventually([&] { return pulse.record().draining; }));
    EXPECT_TRUE(out.isPlaying());
    sound.playSounds();  // a second message within the sound: not restarted, not doubled

    Bytes written;
    FakePulseRecord r = pulse.record(&written);
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(r.format, 0);  // unsigned 8-bit
    EXPECT_EQ(r.rate, 22050u);
    EXPECT_EQ(r.channels, 1);
    EXPECT_EQ(written, Bytes(sound.msgWave.begin() + 44, sound.msgWave.begin() + 44 + 21579));  // every sample, nothing else

    pulse.release();  // the sound is over
    ASSERT_TRUE(eventually([&] { return !out.isPlaying(); }));
    r = pulse.record();
    EXPECT_EQ(r.drained, 1);
    EXPECT_EQ(r.flushed, 0);
    EXPECT_EQ(r.closed, 1);

    sound.playSounds();  // the next message plays again
    ASSERT_TRUE(eventually([&] { return pulse.record().closed == 2; }));
    EXPECT_EQ(pulse.record().opened, 2);
    EXPECT_TRUE(log.lines.empty());
}

TEST(MessageSound, ASixteenBitStereoSoundKeepsItsFormat) {
    FakePulse pulse;
    ASSERT_TRUE(pulse.loaded());
    pulse.reset(true, false);
    Bytes samples(4 * 3000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t(i * 7);
    {
        PulseSoundOutput out(TARVIK_FAKE_PULSE);
        out.play(wave(1, 2, 44100, 16, samples, true));
        ASSERT_TRUE(eventually([&] { return !out.isPlaying(); }));
    }
    Bytes written;
    FakePulseRecord r = pulse.record(&written);
    EXPECT_EQ(r.format, 3);  // signed 16-bit little-endian
    EXPECT_EQ(r.rate, 44100u);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(written, samples);
}

TEST(MessageSound, WithoutASoundServerOrItsLibraryTheTerminalStaysSilent) {
    FakePulse pulse;
    ASSERT_TRUE(pulse.loaded());
    pulse.reset(false, false);  // the library is there, no server answers
    test::RecordingLog log;
    for (const char* library : {TARVIK_FAKE_PULSE, "/nonexistent/libpulse-simple.so.0"}) {
        PulseSoundOutput out(library);
        MessageSound sound(out, log);
        sound.msgWave = readMessageSound();
        sound.playSounds();
        ASSERT_TRUE(eventually([&] { return !out.isPlaying(); })) << library;
        sound.playSounds();
        ASSERT_TRUE(eventually([&] { return !out.isPlaying(); })) << library;
    }
    EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    EXPECT_EQ(pulse.record().opened, 0);
    EXPECT_EQ(pulse.record().writtenSize, 0u);
}

// Asking an absent server again for every message would cost more than the message itself: after a
// failed connection the next sounds are skipped for a minute; without the library none is tried again.
TEST(MessageSound, AnAbsentServerIsAskedAgainOnlyAfterAMinute) {
    FakePulse pulse;
    ASSERT_TRUE(pulse.loaded());
    pulse.reset(false, false);
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    PulseSoundOutput out(TARVIK_FAKE_PULSE, [&] { return now; });
    const Bytes sound = readMessageSound();
    auto playAndWait = [&] {
        out.play(sound);
        ASSERT_TRUE(eventually([&] { return !out.isPlaying(); }));
    };

    playAndWait();
    EXPECT_EQ(pulse.record().attempts, 1);
    playAndWait();
    now += std::chrono::seconds(30);
    playAndWait();
    now += std::chrono::seconds(29);  // 59 s after the failure
    playAndWait();
    EXPECT_EQ(pulse.record().attempts, 1) << "asked again within the minute";

    now += std::chrono::seconds(2);  // 61 s after the failure
    playAndWait();
    EXPECT_EQ(pulse.record().attempts, 2);

    pulse.reset(true, false);  // the server has come up
    playAndWait();
    EXPECT_EQ(pulse.record().attempts, 0) << "within the minute of the second failure";
    now += PulseSoundOutput::kRetryAfter;
    playAndWait();
    ASSERT_TRUE(eventually([&] { return pulse.record().closed == 1; }));
    EXPECT_EQ(pulse.record().opened, 1);
    EXPECT_EQ(pulse.record().writtenSize, 21579u);

    PulseSoundOutput missing("/nonexistent/libpulse-simple.so.0", [&] { return now; });
    missing.play(sound);
    ASSERT_TRUE(eventually([&] { return !missing.isPlaying(); }));
    missing.play(sound);
    EXPECT_FALSE(missing.isPlaying()) << "no thread started once the library is known to be missing";
}

TEST(MessageSound, TheSystemLibraryWithoutADeviceIsNoFailure) {
    test::RecordingLog log;
    {
        PulseSoundOutput out;
        MessageSound sound(out, log);
        sound.msgWave = readMessageSound();
        sound.playSounds();
        sound.playSounds();
        // Wherever no sound server runs (as here) the attempt ends at once; where one does, after the sound.
        EXPECT_TRUE(eventually([&] { return !out.isPlaying(); }));
    }
    EXPECT_TRUE(log.lines.empty()) << log.lines[0];

    // A sound that is no WAVE file is reported, not played.
    PulseSoundOutput fresh;
    MessageSound broken(fresh, log);
    broken.msgWave = toBytes("not a sound");
    broken.playSounds();
    EXPECT_FALSE(fresh.isPlaying());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "<ERROR> playSounds (Invalid WAVE data)");
}

}  // namespace
}  // namespace tarvik
