/*
 * The tests play sine tones and decoded files through OpenAL into the application's audio output,
 * then measure the sound that comes out. In the loopback tests a frame driver supplies the time:
 * each step or advance renders that much output into memory, so a sound's place can be checked to
 * within a few samples. Output choice, media volume and the open device are shared by the whole
 * process, so tests close the output and restore the volume when done. OpenAL objects need a
 * current context, so they are created after the output opens and deleted before it closes.
 */
#include "port/audio/audio_output.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "port/audio/audio_decoder.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/audio_loopback.h"
#include "tests/support/frame_driver.h"
#include "tests/support/required_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tone_finder.h"

namespace velto::port {
namespace {

using test::LoopbackAudio;
using test::PcmView;
using test::TempDir;

// The loopback's default rate, which the first test confirms; the WAV test asks for 44100 Hz
// instead.
constexpr int kRate = 48000;
// 48000 / 60 = 800 frames, counted per channel: a stereo refresh holds twice as many samples.
constexpr size_t kFrameSamples = kRate / 60;  // one refresh of output

// A mono 16-bit sine at amplitude 0.5, as an OpenAL buffer.
ALuint sineBuffer(double frequency, double seconds, int rate = 44100) {
    std::vector<int16_t> pcm(size_t(seconds * rate));
    // The peak of 16384 is half of the 16-bit range, which leaves headroom against clipping. The
    // phase starts at 0, so the tone begins without a jump.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lround(16384.0 * std::sin(2.0 * M_PI * frequency * double(i) / rate)));
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // OpenAL copies the samples here, so the vector may go out of scope when the function returns.
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), rate);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    return buffer;
}

// Owns one source and the buffer handed to it, and deletes both. Declare it after the
// LoopbackAudio it plays on, so that it is destroyed first, while the context still exists. Don't
// copy it: each copy's destructor would delete the same names.
struct Voice {
    ALuint source = 0;
    ALuint buffer = 0;
    Voice(ALuint b, bool loop = false) : buffer(b) {
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, ALint(buffer));
        alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }
    ~Voice() {
        // The source goes before the buffer, because OpenAL refuses to delete a buffer that is
        // still attached to a source.
        alSourceStop(source);
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
    }
    ALint state() const {
        // 0 is none of OpenAL's source states, so a failed query matches neither AL_PLAYING nor
        // AL_STOPPED.
        ALint s = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &s);
        return s;
    }
};

// A decoded file played on a source sounds from the render after play() for exactly its length,
// at the loopback rate (the file's 44.1 kHz resampled), and nothing is rendered before.
TEST(LoopbackOutput, DecodedFileSoundsAtTheExpectedSampleOffsets) {
    VELTO_REQUIRE_TOOL(test::haveFfmpeg(), "ffmpeg", "makes the sound fixture");
    TempDir dir;
    test::ToneSpec spec;
    spec.frequencies = {1000.0};
    spec.channels = 1;
    spec.seconds = 0.5;
    spec.format = test::AudioFormat::Ogg;
    const std::string path = test::makeTone(dir, "tone", spec);
    ASSERT_FALSE(path.empty());
    auto decoder = AudioDecoder::openFile(path);
    ASSERT_TRUE(decoder);
    // One sample per frame is enough because the tone is mono.
    std::vector<int16_t> pcm(size_t(decoder->lengthFrames()));
    // The count actually read, not the stated length, sets both the upload size and the expected
    // end of the sound.
    const int64_t frames = decoder->read(pcm.data(), decoder->lengthFrames());
    // Half a second at 44100 Hz is 22050 frames; the lower bound leaves room for what the codec
    // trims.
    ASSERT_GT(frames, 20000);

    test::FrameDriver driver;
    LoopbackAudio audio(driver);
    ASSERT_TRUE(audio.ok());
    EXPECT_EQ(audio.output().kind(), AudioOutputKind::Loopback);
    EXPECT_EQ(audio.output().sampleRate(), kRate);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(frames * 2), 44100);
    Voice voice(buffer);

    // Three silent refreshes, 2400 frames, put the start of the sound away from frame 0, so sound
    // that comes too early would show.
    audio.step(3);
    const size_t playedAt = size_t(audio.output().renderedFrames());
    EXPECT_EQ(playedAt, 3 * kFrameSamples);
    alSourcePlay(voice.source);
    audio.step(45);  // 0.75 s
    EXPECT_EQ(voice.state(), AL_STOPPED);

    const PcmView out = audio.pcm();
    ASSERT_EQ(out.frames, 48 * kFrameSamples);
    EXPECT_LT(test::rmsLevel(out, 0, playedAt), 1e-4) << "sound before play()";
    const size_t start = test::firstFrameWithTone(out, 1000.0, 0.1, 0, 240, 8);
    EXPECT_GE(start, playedAt - 120);  // the window reaches the tone from before its start
    EXPECT_LE(start, playedAt + 64);
    // Converts file frames to output frames: 22050 at 44100 Hz become 24000 at 48000 Hz, which
    // puts the end at 2400 + 24000 = 26400.
    const size_t end = playedAt + size_t(double(frames) * kRate / 44100.0);
    // The two windows stay 240 frames (5 ms) clear of the end on either side, so resampling at the
    // edge affects neither reading.
    EXPECT_GT(test::toneLevel(out, 1000.0, end - 1200, 960), 0.2);
    EXPECT_LT(test::toneLevel(out, 1000.0, end + 240, 960), 0.01);
    EXPECT_LT(test::rmsLevel(out, end + 240, out.frames - end - 240), 1e-3);
    // Only the tone: another frequency reads nothing while it plays.
    EXPECT_LT(test::toneLevel(out, 1500.0, playedAt + 4800, 4800), 0.01);
}

// Pausing the device renders silence and holds every source where it was; resuming goes on from
// there, so a 1 s sound paused for 0.5 s ends 1.5 s after it started.
TEST(LoopbackOutput, PauseGivesSilenceAndResumeContinues) {
    test::FrameDriver driver;
    LoopbackAudio audio(driver);
    ASSERT_TRUE(audio.ok());
    Voice voice(sineBuffer(600.0, 1.0));
    alSourcePlay(voice.source);
    audio.advance(std::chrono::milliseconds(250));
    audio.output().pause();
    EXPECT_TRUE(audio.output().paused());
    audio.advance(std::chrono::milliseconds(500));
    // Pausing acts on the device, not on the sources, so the source still reports that it is
    // playing.
    EXPECT_EQ(voice.state(), AL_PLAYING);
    audio.output().resume();
    EXPECT_FALSE(audio.output().paused());
    // 750 ms of sound are left after the pause, so this second covers the rest and 250 ms of
    // silence.
    audio.advance(std::chrono::milliseconds(1000));

    const PcmView out = audio.pcm();
    EXPECT_GT(test::toneLevelAt(out, 600.0, 0.125, 0.05), 0.2);
    // Compared with exactly 0: a paused device must give true silence, not merely a quiet signal.
    EXPECT_EQ(test::rmsLevel(out, out.frameAt(0.25), out.frameAt(0.75) - out.frameAt(0.25)), 0.0);
    EXPECT_GT(test::toneLevelAt(out, 600.0, 0.9, 0.05), 0.2);
    EXPECT_GT(test::toneLevelAt(out, 600.0, 1.45, 0.05), 0.2);
    EXPECT_LT(test::toneLevelAt(out, 600.0, 1.6, 0.05), 0.01);
    // The sound is back with the first render after resume().
    const size_t resumeAt = out.frameAt(0.75);
    EXPECT_LE(test::firstFrameWithTone(out, 600.0, 0.2, resumeAt, 480, 48), resumeAt + 48);
    EXPECT_EQ(voice.state(), AL_STOPPED);
}

// The media volume scales all output (level ratio), is kept while the output is closed and
// applied when it opens, and stays within 0..1.
TEST(LoopbackOutput, MediaVolumeScalesTheLevel) {
    test::FrameDriver driver;
    {
        LoopbackAudio audio(driver);
        ASSERT_TRUE(audio.ok());
        // Looping keeps the tone going for all 600 ms. 800 Hz over 0.5 s is 400 whole cycles, so
        // the loop joins smoothly.
        Voice voice(sineBuffer(800.0, 0.5), /*loop=*/true);
        alSourcePlay(voice.source);
        audio.advance(std::chrono::milliseconds(200));
        setMediaVolume(0.25f);
        EXPECT_FLOAT_EQ(mediaVolume(), 0.25f);
        audio.advance(std::chrono::milliseconds(200));
        setMediaVolume(1.0f);
        audio.advance(std::chrono::milliseconds(200));
        const PcmView out = audio.pcm();
        // Each reading lies inside one of the three 200 ms stretches, away from the volume changes
        // at 0.2 and 0.4 s.
        const double full = test::toneLevelAt(out, 800.0, 0.1, 0.1);
        const double quarter = test::toneLevelAt(out, 800.0, 0.3, 0.1);
        const double back = test::toneLevelAt(out, 800.0, 0.5, 0.1);
        ASSERT_GT(full, 0.2);
        // Dividing by the full level cancels any fixed gain of the mixer, leaving only the
        // volume's effect.
        EXPECT_NEAR(quarter / full, 0.25, 0.01);
        EXPECT_NEAR(back / full, 1.0, 0.01);
    }
    setMediaVolume(0.5f);  // while closed
    {
        LoopbackAudio audio(driver);
        ASSERT_TRUE(audio.ok());
        ALfloat gain = 0;
        // The volume set while closed must arrive as the listener's gain, which scales every
        // source at once.
        alGetListenerf(AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, 0.5f);
    }
    struct Case {
        float set;
        float expected;
    };
    // NaN compares false with every number, so it can slip through a simple range check; it must
    // come out as 0.
    for (Case c : {Case{2.0f, 1.0f}, Case{-1.0f, 0.0f},
                   Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}, Case{0.75f, 0.75f}}) {
        setMediaVolume(c.set);
        EXPECT_FLOAT_EQ(mediaVolume(), c.expected) << c.set;
    }
    // The volume outlives this test, so full level is put back for those that follow.
    setMediaVolume(1.0f);
}

// Rendering each refresh's duration keeps the total at rate x elapsed time, at a rate that does
// not divide into refreshes evenly; rendered output also goes to a WAV file that decodes to the
// same samples.
TEST(LoopbackOutput, RendersExactlyTheElapsedTimeIntoMemoryAndWav) {
    TempDir dir;
    const std::string wav = dir.file("out.wav");
    test::FrameDriver driver;
    std::vector<int16_t> rendered;
    {
        LoopbackAudio audio(driver, wav, 44100);
        ASSERT_TRUE(audio.ok());
        Voice voice(sineBuffer(700.0, 0.3));
        alSourcePlay(voice.source);
        const auto start = driver.now();
        audio.step(60);
        audio.advance(std::chrono::milliseconds(5));
        const double elapsed = std::chrono::duration<double>(driver.now() - start).count();
        // 5 ms at 44100 Hz is 220.5 frames, so the total can't always be a whole number; one frame
        // of rounding is allowed, but no growing drift.
        EXPECT_NEAR(double(audio.output().renderedFrames()), elapsed * 44100, 1.0);
        rendered = audio.samples();
        EXPECT_EQ(rendered.size(), 2 * audio.output().renderedFrames());
        // Renders seven frames directly, without moving the driver's clock. The samples are then
        // fetched again, since the WAV file must hold these frames too.
        EXPECT_EQ(audio.output().renderFrames(7), 7u);
        rendered = audio.samples();
    }
    auto decoder = AudioDecoder::openFile(wav);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->sampleRate(), 44100);
    EXPECT_EQ(decoder->channels(), 2);
    EXPECT_EQ(decoder->lengthFrames(), int64_t(rendered.size() / 2));
    // Room for one extra stereo frame: the read asks for one more than expected, so a file that is
    // too long would be noticed. The spare samples are cut off before comparing.
    std::vector<int16_t> back(rendered.size() + 2);
    EXPECT_EQ(decoder->read(back.data(), int64_t(rendered.size() / 2) + 1),
              int64_t(rendered.size() / 2));
    back.resize(rendered.size());
    EXPECT_EQ(back, rendered);
    EXPECT_GT(test::toneLevelAt(PcmView(rendered, 2, 44100), 700.0, 0.15), 0.2);
}

TEST(AudioOutputConfig, ParsesTheOutputNames) {
    struct Case {
        const char* text;
        bool ok;
        AudioOutputKind kind;
        const char* path;
    };
    // A wave output needs a path, loopback may have one, and null takes none. Rejected rows leave
    // the kind empty because it is compared only after a successful parse.
    const Case cases[] = {
        {"system", true, AudioOutputKind::System, ""},
        {"null", true, AudioOutputKind::Null, ""},
        {"wave:/tmp/a b.wav", true, AudioOutputKind::WaveFile, "/tmp/a b.wav"},
        {"loopback", true, AudioOutputKind::Loopback, ""},
        {"loopback:/tmp/x.wav", true, AudioOutputKind::Loopback, "/tmp/x.wav"},
        {"wave", false, {}, ""},
        {"wave:", false, {}, ""},
        {"null:/x", false, {}, ""},
        {"speaker", false, {}, ""},
        {"", false, {}, ""},
        {"wave:/tmp/a\nfile=/etc/x", false, {}, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        auto parsed = parseAudioOutput(c.text, &error);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->kind, c.kind) << c.text;
            EXPECT_EQ(parsed->wavePath, c.path) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

// The output is chosen before it opens; once OpenAL has read its configuration (here for the
// null backend, which loopback output also sets), only that backend or loopback can follow. The
// null device opens without sound hardware and pauses and resumes.
TEST(AudioOutputConfig, KindIsSettledBeforeOpenAndTheBackendOnce) {
    AudioOutput& output = AudioOutput::shared();
    // The shared output may still be open from earlier use, and the choice can't be changed while
    // it is.
    output.close();
    AudioOutputConfig null;
    null.kind = AudioOutputKind::Null;
    std::string error;
    ASSERT_TRUE(setAudioOutput(null, &error)) << error;
    EXPECT_EQ(audioOutput().kind, AudioOutputKind::Null);
    ASSERT_TRUE(output.open()) << output.lastError();
    EXPECT_TRUE(output.open()) << "a second open answers the same";
    EXPECT_EQ(output.kind(), AudioOutputKind::Null);
    EXPECT_GT(output.sampleRate(), 0);
    EXPECT_NE(alcGetCurrentContext(), nullptr);
    EXPECT_EQ(output.renderFrames(100), 0u) << "only loopback output renders on demand";

    AudioOutputConfig loopback;
    loopback.kind = AudioOutputKind::Loopback;
    // The same kind is accepted further down once the output is closed, so being open is the only
    // reason for this refusal.
    EXPECT_FALSE(setAudioOutput(loopback, &error)) << "refused while open";
    EXPECT_NE(error.find("open"), std::string::npos) << error;

    output.pause();
    EXPECT_TRUE(output.paused());
    output.resume();
    EXPECT_FALSE(output.paused());
    output.close();
    EXPECT_FALSE(output.isOpen());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    output.pause();  // closed: nothing
    EXPECT_FALSE(output.paused());

    AudioOutputConfig system;
    system.kind = AudioOutputKind::System;
    // Refused even though the output is closed, because OpenAL has already settled on the null
    // backend; the error must name it.
    EXPECT_FALSE(setAudioOutput(system, &error));
    EXPECT_NE(error.find("null"), std::string::npos) << error;
    AudioOutputConfig wave;
    wave.kind = AudioOutputKind::WaveFile;
    EXPECT_FALSE(setAudioOutput(wave, &error)) << "no file";
    loopback.loopbackChannels = 3;
    EXPECT_FALSE(setAudioOutput(loopback, &error));
    loopback.loopbackChannels = 1;
    ASSERT_TRUE(setAudioOutput(loopback, &error)) << error;
    ASSERT_TRUE(output.open()) << output.lastError();
    EXPECT_EQ(output.loopbackChannels(), 1);
    EXPECT_EQ(output.renderFrames(100), 100u);
    // With one channel, 100 frames are 100 samples; stereo would give 200.
    EXPECT_EQ(output.renderedSamples().size(), 100u);
    output.close();
}

}  // namespace
}  // namespace velto::port
