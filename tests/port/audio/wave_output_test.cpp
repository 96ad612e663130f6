// The wave-file output end to end, in a process of its own: OpenAL Soft reads its backend
// configuration once per process, and this one is the wave writer's, chosen the way `velto run`
// is told (VELTO_AUDIO_OUTPUT). The writer mixes on real time.
#include <gtest/gtest.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "port/audio/audio_decoder.h"
#include "port/audio/audio_output.h"
#include "tests/support/real_time_bound.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tone_finder.h"

namespace velto::port {
namespace {

TEST(WaveOutput, WritesWhatPlaysIntoTheFileNamedByTheEnvironment) {
    test::TempDir dir;
    const std::string wav = dir.file("mixed.wav");
    ::setenv("VELTO_AUDIO_OUTPUT", ("wave:" + wav).c_str(), 1);
    EXPECT_EQ(audioOutput().kind, AudioOutputKind::WaveFile);
    EXPECT_EQ(audioOutput().wavePath, wav);

    AudioOutput& output = AudioOutput::shared();
    ASSERT_TRUE(output.open()) << output.lastError();
    EXPECT_EQ(output.kind(), AudioOutputKind::WaveFile);
    const int rate = output.sampleRate();
    ASSERT_GT(rate, 0);

    // 0.4 s of 900 Hz, a little quieter through the media volume.
    setMediaVolume(0.5f);
    std::vector<int16_t> pcm(size_t(0.4 * 44100));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lround(16384.0 * std::sin(2.0 * M_PI * 900.0 * double(i) / 44100)));
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), 44100);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    // Real time: the writer mixes as a sound card would play.
    const auto deadline = std::chrono::steady_clock::now() + test::kRealTimeBound;
    ALint state = AL_PLAYING;
    while (state == AL_PLAYING && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        alGetSourcei(source, AL_SOURCE_STATE, &state);
    }
    EXPECT_EQ(state, AL_STOPPED);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    output.close();
    setMediaVolume(1.0f);

    MediaError error;
    auto decoder = AudioDecoder::openFile(wav, &error);
    ASSERT_TRUE(decoder) << error.message;
    EXPECT_EQ(decoder->sampleRate(), rate);
    std::vector<int16_t> all;
    std::vector<int16_t> block(size_t(4096 * decoder->channels()));
    for (int64_t n; (n = decoder->read(block.data(), 4096)) > 0;)
        all.insert(all.end(), block.begin(), block.begin() + n * decoder->channels());
    const test::PcmView mixed(all, decoder->channels(), rate);
    ASSERT_GT(mixed.seconds(), 0.4);
    // The tone is in the file for about its length, at half the level a full volume gives
    // (a centred mono source reaches each of two channels at about 0.7).
    const size_t start = test::firstFrameWithTone(mixed, 900.0, 0.05, 0, 480, 48);
    ASSERT_LT(start, mixed.frames);
    const double level = test::toneLevel(mixed, 900.0, start + size_t(0.1 * rate), size_t(0.2 * rate));
    EXPECT_NEAR(level, 0.5 * 0.5 * std::sqrt(0.5), 0.05);
    size_t last = start;
    for (size_t f = start; f + 480 <= mixed.frames; f += 48)
        if (test::toneLevel(mixed, 900.0, f, 480) >= 0.05) last = f + 480;
    EXPECT_NEAR(double(last - start) / rate, 0.4, 0.03);
}

}  // namespace
}  // namespace velto::port
