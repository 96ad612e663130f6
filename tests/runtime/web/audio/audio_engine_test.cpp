// The audio engine through OpenAL Soft's mixer: the loopback device renders each virtual frame's
// samples, and tones are found by frequency at the times the virtual clock says they should sound.
#include <gtest/gtest.h>

#include <cmath>

#include "port/audio/audio_decoder.h"
#include "port/audio/audio_session.h"
#include "port/dispatch/notification_center.h"
#include "port/ui/core/application.h"
#include "runtime/core/files/file_holds.h"
#include "tests/runtime/web/audio/audio_test_support.h"
#include "tests/support/file_io.h"
#include "tests/support/required_tool.h"

namespace velto::test {
namespace {

constexpr double kFrame = 1.0 / 60;
// A tone at amplitude 0.3 reads well above this once mixed; silence far below.
constexpr double kHeard = 0.03;
constexpr double kSilent = 0.005;

#define REQUIRE_FFMPEG() VELTO_REQUIRE_TOOL(haveFfmpeg(), "ffmpeg", "makes the sound fixtures")

// Whole (1 s) and streamed (6 s, more than 1,048,576 PCM bytes) sounds: each sounds from the
// frame after its play request until its length has passed, then ends with one "end" event.
TEST_F(AudioEngineTest, PlaysWholeAndStreamedSoundsAtTheirTimes) {
    REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        double frequency;
        double seconds;
        bool streamed;
    };
    for (const Case& c : {Case{"whole", 440, 1.0, false}, Case{"streamed", 660, 6.5, true}}) {
        SCOPED_TRACE(c.name);
        TestElement& e = element();
        load(e, tone(c.name, c.frequency, c.seconds));
        ASSERT_TRUE(waitLoaded(e));
        ASSERT_EQ(e.count(kAudioEventCanplay), 1);
        EXPECT_EQ(e.player->cache()->streamed(), c.streamed);
        EXPECT_NEAR(e.player->cache()->duration(), c.seconds, 0.01);
        frame(3);
        const double start = now();
        play(e);
        runTo(start + c.seconds + 0.5);
        EXPECT_LT(level(c.frequency, start - 0.1, start - 0.01), kSilent);
        for (double t = start + 0.05; t < start + c.seconds - 0.05; t += 0.25)
            EXPECT_GT(level(c.frequency, t, t + 0.05), kHeard) << "at " << t - start;
        EXPECT_LT(level(c.frequency, start + c.seconds + 0.05, start + c.seconds + 0.4), kSilent);
        ASSERT_EQ(e.count(kAudioEventEnd), 1);
        EXPECT_NEAR(e.first(kAudioEventEnd), start + c.seconds, 3 * kFrame);
        EXPECT_FALSE(engine->isActive(e.player));
        EXPECT_FALSE(e.player->hasSource());
    }
}

// A looping element plays its sound again from the start at each end.
TEST_F(AudioEngineTest, LoopStartsAgainAtEachEnd) {
    REQUIRE_FFMPEG();
    TestElement& e = element();
    load(e, tone("loop", 550, 0.5));
    ASSERT_TRUE(waitLoaded(e));
    e.onEnd = [&](AudioPlayer*) { play(e); };
    const double start = now();
    play(e);
    runTo(start + 1.6);
    EXPECT_EQ(e.count(kAudioEventEnd), 3);
    // Sounding in every round; the restart costs at most a frame or two.
    for (double t : {0.1, 0.4, 0.6, 0.9, 1.15, 1.4}) EXPECT_GT(level(550, start + t, start + t + 0.05), kHeard) << t;
}

// Volume scales the level (two tones at once, at 1 and at 0.25), and a gain set while playing
// applies at once.
TEST_F(AudioEngineTest, VolumeScalesTheLevel) {
    REQUIRE_FFMPEG();
    TestElement& loud = element();
    TestElement& soft = element();
    load(loud, tone("loud", 440, 2.0));
    load(soft, tone("soft", 880, 2.0));
    ASSERT_TRUE(waitLoaded(loud) && waitLoaded(soft));
    soft.player->setVolume(0.25f);
    const double start = now();
    play(loud);
    play(soft);
    runTo(start + 0.6);
    const double a = level(440, start + 0.1, start + 0.5), b = level(880, start + 0.1, start + 0.5);
    ASSERT_GT(a, kHeard);
    EXPECT_NEAR(b / a, 0.25, 0.02);
    // Now louder by four: equal levels.
    soft.player->setGainNow(1.0f);
    const double later = now();
    runTo(later + 0.5);
    EXPECT_NEAR(level(880, later + 0.1, later + 0.45) / level(440, later + 0.1, later + 0.45), 1.0, 0.05);
}

// Pause gives silence at once; play from the paused position continues: the sound then lasts
// only what was left of it.
TEST_F(AudioEngineTest, PauseThenResumeContinues) {
    REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        double seconds;
        double pauseAt;
        double tolerance;  // streamed voices know their position per 0.1-second buffer
    };
    for (const Case& c : {Case{"whole", 1.2, 0.5, 2 * kFrame}, Case{"streamed", 7.0, 3.0, 0.15}}) {
        SCOPED_TRACE(c.name);
        TestElement& e = element();
        load(e, tone(c.name, 440, c.seconds));
        ASSERT_TRUE(waitLoaded(e));
        const double start = now();
        play(e);
        runTo(start + c.pauseAt);
        pause(e);
        EXPECT_NEAR(e.pendingTime, c.pauseAt, c.tolerance);
        const double pausedAt = now();
        runTo(pausedAt + 0.5);
        EXPECT_LT(level(440, pausedAt + 0.02, pausedAt + 0.5), kSilent);
        EXPECT_EQ(e.count(kAudioEventEnd), 0);
        const double resumedAt = now();
        play(e);
        runTo(resumedAt + c.seconds);
        EXPECT_GT(level(440, resumedAt + 0.05, resumedAt + 0.15), kHeard);
        ASSERT_EQ(e.count(kAudioEventEnd), 1);
        const double played = (pausedAt - start) + (e.first(kAudioEventEnd) - resumedAt);
        EXPECT_NEAR(played, c.seconds, c.tolerance + 3 * kFrame);
    }
}

// Seeking a playing whole sound moves it at once; a streamed one moves after what it had queued
// (0.3 s); seeking beyond the end ends the whole sound and answers false.
TEST_F(AudioEngineTest, SeekMovesThePlayingSound) {
    REQUIRE_FFMPEG();
    TestElement& whole = element();
    load(whole, tone("whole", 440, 2.0));
    TestElement& streamed = element();
    load(streamed, tone("streamed", 660, 8.0));
    ASSERT_TRUE(waitLoaded(whole) && waitLoaded(streamed));

    double start = now();
    play(whole);
    runTo(start + 0.2);
    EXPECT_TRUE(whole.player->setTime(1.5f));
    EXPECT_NEAR(whole.player->currentTime(), 1.5, 0.01);
    const double seekAt = now();
    runTo(seekAt + 1.0);
    EXPECT_NEAR(whole.first(kAudioEventEnd), seekAt + 0.5, 3 * kFrame);

    start = now();
    play(streamed);
    runTo(start + 0.5);
    EXPECT_TRUE(streamed.player->setTime(7.0f));
    const double streamSeek = now();
    runTo(streamSeek + 2.0);
    // 1.0 s of the file left after the seek, heard after the queued 0.3 s at most.
    const double end = streamed.first(kAudioEventEnd);
    ASSERT_GT(end, 0);
    EXPECT_GT(end - streamSeek, 1.0);
    EXPECT_LT(end - streamSeek, 1.35 + 3 * kFrame);

    TestElement& again = element();
    load(again, tone("whole", 440, 2.0));
    ASSERT_TRUE(waitLoaded(again));
    play(again);
    frame(5);
    EXPECT_FALSE(again.player->setTime(5.0f));
    EXPECT_FALSE(log.texts("ERROR").empty());
    frame(2);
    EXPECT_EQ(again.count(kAudioEventEnd), 1);
}

// Played from its end, a sound ends in the next update and gives its source back.
TEST_F(AudioEngineTest, PlayFromTheEndEnds) {
    REQUIRE_FFMPEG();
    for (double seconds : {1.0, 7.0}) {
        SCOPED_TRACE(seconds);
        TestElement& e = element();
        load(e, tone(seconds > 5 ? "streamed" : "whole", 440, seconds));
        ASSERT_TRUE(waitLoaded(e));
        e.pendingTime = float(seconds);
        play(e);
        frame(2);
        EXPECT_EQ(e.count(kAudioEventEnd), 1);
        EXPECT_FALSE(e.player->hasSource());
        EXPECT_FALSE(engine->isActive(e.player));
    }
    EXPECT_LT(level(440, 0, now()), kSilent);
}

// Stop silences the voice at once and gives its source back; no end event follows.
TEST_F(AudioEngineTest, StopSilencesAtOnce) {
    REQUIRE_FFMPEG();
    for (double seconds : {1.0, 7.0}) {
        TestElement& e = element();
        load(e, tone(seconds > 5 ? "streamed" : "whole", 440, seconds));
        ASSERT_TRUE(waitLoaded(e));
        const double start = now();
        play(e);
        runTo(start + 0.4);
        e.playing = false;
        e.player->pause(false);
        const double stoppedAt = now();
        runTo(stoppedAt + 0.5);
        EXPECT_LT(level(440, stoppedAt + 0.02, stoppedAt + 0.5), kSilent) << seconds;
        EXPECT_EQ(e.count(kAudioEventEnd), 0);
        EXPECT_FALSE(e.player->hasSource());
        EXPECT_FALSE(engine->isActive(e.player));
    }
}

// A streamed sound stays gap-free however fast frames are rendered: every 20 ms of a 12-second
// tone carries it, and its time updates come while it plays (a whole sound sends none).
TEST_F(AudioEngineTest, StreamedSoundIsGapFreeAndReportsTime) {
    REQUIRE_FFMPEG();
    TestElement& e = element();
    load(e, tone("long", 500, 12.0, 0.3, 48000));
    TestElement& w = element();
    load(w, tone("short", 700, 1.0));
    ASSERT_TRUE(waitLoaded(e) && waitLoaded(w));
    ASSERT_TRUE(e.player->cache()->streamed());
    const double start = now();
    play(e);
    play(w);
    runTo(start + 12.5);
    PcmView view = pcm();
    int gaps = 0;
    for (double t = start + 0.02; t < start + 11.98; t += 0.02) {
        const size_t a = view.frameAt(t);
        if (rmsLevel(view, a, view.frameAt(t + 0.02) - a) < 0.05) ++gaps;
    }
    EXPECT_EQ(gaps, 0);
    EXPECT_NEAR(e.first(kAudioEventEnd), start + 12.0, 3 * kFrame);
    EXPECT_GE(e.count(kAudioEventTimeUpdate), 25);
    EXPECT_EQ(w.count(kAudioEventTimeUpdate), 0);
}

// Every format the games use plays whole and streamed without a gap: a streamed voice goes on
// exactly where its first three blocks end, also in compressed files.
TEST_F(AudioEngineTest, EveryFormatPlaysWholeAndStreamedWithoutGaps) {
    REQUIRE_FFMPEG();
    for (AudioFormat format : {AudioFormat::Wav, AudioFormat::Mp3, AudioFormat::Ogg, AudioFormat::M4a}) {
        for (double seconds : {0.8, 6.5}) {
            SCOPED_TRACE(std::string(audioFormatExtension(format)) + " " + std::to_string(seconds));
            TestElement& e = element();
            load(e, tone(std::string("f") + audioFormatExtension(format) + std::to_string(int(seconds)), 600,
                         seconds, 0.3, 44100, format));
            ASSERT_TRUE(waitLoaded(e));
            ASSERT_EQ(e.count(kAudioEventCanplay), 1);
            EXPECT_EQ(e.player->cache()->streamed(), seconds > 5);
            const double start = now();
            play(e);
            runTo(start + seconds + 0.3);
            PcmView view = pcm();
            int gaps = 0;
            for (double t = start + 0.06; t < start + seconds - 0.1; t += 0.02) {
                const size_t a = view.frameAt(t);
                if (rmsLevel(view, a, view.frameAt(t + 0.02) - a) < 0.05) ++gaps;
            }
            EXPECT_EQ(gaps, 0);
            ASSERT_EQ(e.count(kAudioEventEnd), 1);
            // Encoders pad compressed files a little.
            EXPECT_NEAR(e.first(kAudioEventEnd) - start, seconds, 0.1);
        }
    }
}

// Around the streaming threshold (262,144 stereo frames are 1,048,576 bytes): the output is the
// file, sample for sample, whether it was decoded whole or streamed.
TEST_F(AudioEngineTest, WholeAndStreamedOutputMatchTheSource) {
    REQUIRE_FFMPEG();
    for (long long frames : {262144LL, 262145LL}) {
        SCOPED_TRACE(frames);
        ToneSpec spec;
        spec.frequencies = {440.0, 1000.0};
        spec.frames = frames;
        spec.sampleRate = 48000;
        spec.amplitude = 0.4;
        const std::string path = makeTone(dir, "edge" + std::to_string(frames), spec);
        auto decoder = port::AudioDecoder::openFile(path);
        ASSERT_TRUE(decoder);
        std::vector<int16_t> source(size_t(frames) * 2);
        ASSERT_EQ(decoder->read(source.data(), frames), frames);

        TestElement& e = element();
        load(e, path);
        ASSERT_TRUE(waitLoaded(e));
        EXPECT_EQ(e.player->cache()->streamed(), frames > 262144);
        frame(2);
        audio->output().clearRendered();
        play(e);
        frame(int(frames / 800) + 30);
        ASSERT_EQ(e.count(kAudioEventEnd), 1);
        const std::vector<int16_t> out = audio->samples();
        // Line the two up on their first loud sample (the mixer dithers its 16-bit output, so
        // silence reads as -1, 0 or 1).
        auto firstLoud = [](const std::vector<int16_t>& v) {
            size_t i = 0;
            while (i < v.size() / 2 && std::abs(v[2 * i]) < 500 && std::abs(v[2 * i + 1]) < 500) ++i;
            return i;
        };
        const size_t first = firstLoud(out), s0 = firstLoud(source);
        ASSERT_LT(first, size_t(800) + s0) << "the voice starts with the frame after its request";
        ASSERT_GE(out.size() / 2, first + size_t(frames) - s0);
        size_t worst = 0, badFrames = 0;
        for (size_t i = 0; i + s0 < size_t(frames); ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                const size_t d = size_t(std::abs(out[2 * (first + i) + ch] - source[2 * (s0 + i) + ch]));
                worst = std::max(worst, d);
                if (d > 2) ++badFrames;
            }
        }
        EXPECT_EQ(badFrames, 0u) << "largest difference " << worst;
        // And nothing after it.
        for (size_t i = first + size_t(frames) - s0; i < out.size() / 2; ++i)
            ASSERT_LE(std::abs(out[2 * i]), 2) << "frame " << i;
    }
}

// 24 voices of distinct frequencies all sound; a 25th finds no source and stays silent until
// one of the 24 has ended and it is asked again.
TEST_F(AudioEngineTest, TwentyFourVoicesThenTheTwentyFifthWhenOneEnds) {
    REQUIRE_FFMPEG();
    ASSERT_EQ(engine->sourceCount(), 24u);
    std::vector<double> freqs;
    std::vector<TestElement*> voices;
    for (int i = 0; i < 24; ++i) {
        freqs.push_back(400 + 100 * i);
        TestElement& e = element();
        // The first ends early and makes room.
        load(e, tone("v" + std::to_string(i), freqs.back(), i == 0 ? 0.5 : 2.0, 0.03));
        voices.push_back(&e);
    }
    TestElement& extra = element();
    load(extra, tone("extra", 3000, 1.0, 0.03));
    for (TestElement* e : voices) ASSERT_TRUE(waitLoaded(*e));
    ASSERT_TRUE(waitLoaded(extra));
    const double start = now();
    for (TestElement* e : voices) play(*e);
    play(extra);
    EXPECT_FALSE(extra.player->hasSource());
    runTo(start + 0.4);
    EXPECT_EQ(tonesPresentAt(pcm(), freqs, start + 0.25, 0.005).size(), 24u);
    EXPECT_LT(level(3000, start + 0.05, start + 0.4), 0.001);
    extra.onEnd = nullptr;
    voices[0]->onEnd = [&](AudioPlayer*) { play(extra); };
    runTo(start + 1.2);
    ASSERT_EQ(voices[0]->count(kAudioEventEnd), 1);
    const double freed = voices[0]->first(kAudioEventEnd);
    EXPECT_TRUE(extra.player->hasSource());
    EXPECT_LT(level(3000, start + 0.05, freed - 0.02), 0.001);
    EXPECT_GT(level(3000, freed + 0.05, freed + 0.3), 0.005);
    EXPECT_EQ(tonesPresentAt(pcm(), freqs, start + 1.0, 0.005).size(), 23u);
}

// Two players of one path share one cache and one decode; both hear canplay and both play.
TEST_F(AudioEngineTest, TwoPlayersOfOnePathShareOneDecode) {
    REQUIRE_FFMPEG();
    const std::string path = tone("shared", 440, 1.0);
    TestElement& a = element();
    TestElement& b = element();
    load(a, path);
    load(b, path);
    ASSERT_TRUE(waitLoaded(a) && waitLoaded(b));
    EXPECT_EQ(a.count(kAudioEventCanplay), 1);
    EXPECT_EQ(b.count(kAudioEventCanplay), 1);
    EXPECT_EQ(a.player->cache(), b.player->cache());
    EXPECT_EQ(engine->cacheCount(), 1u);
    EXPECT_EQ(a.player->cache()->decodeCount(), 1);
    // A third load of the path later: canplay from the same decode, in the next update.
    TestElement& c = element();
    load(c, path);
    frame();
    EXPECT_EQ(c.count(kAudioEventCanplay), 1);
    EXPECT_EQ(c.player->cache()->decodeCount(), 1);

    const double start = now();
    play(a);
    runTo(start + 0.3);
    const double one = level(440, start + 0.1, start + 0.25);
    const double second = now();
    play(b);
    runTo(second + 0.3);
    // Two voices of one tone, in phase or not: clearly louder than one, both on the same buffer.
    EXPECT_GT(level(440, second + 0.1, second + 0.25), one * 1.05);
    EXPECT_TRUE(a.player->hasSource() && b.player->hasSource());
}

// A sound holds its file (which the cache folder's bound then leaves in place) only while the file
// is to be read: until it is decoded, and for a streamed sound while an element has it, playing or
// not; a sound decoded whole into its buffer holds it no more, and still plays.
TEST_F(AudioEngineTest, ASoundHoldsItsFileOnlyWhileItIsRead) {
    REQUIRE_FFMPEG();
    const std::string whole = tone("held-whole", 440, 1.0);
    TestElement& w = element();
    load(w, whole);
    EXPECT_TRUE(FileHolds::isHeld(whole)) << "until it is decoded";
    ASSERT_TRUE(waitLoaded(w));
    EXPECT_FALSE(FileHolds::isHeld(whole));
    const double start = now();
    play(w);
    runTo(start + 0.4);
    EXPECT_GT(level(440, start + 0.1, start + 0.3), kHeard);

    const std::string streamed = tone("held-streamed", 660, 6.5);
    TestElement& a = element();
    TestElement& b = element();
    load(a, streamed);
    load(b, streamed);
    ASSERT_TRUE(waitLoaded(a) && waitLoaded(b));
    ASSERT_TRUE(a.player->cache()->streamed());
    EXPECT_TRUE(FileHolds::isHeld(streamed));
    play(a);
    runTo(now() + 0.3);
    a.player->stop();
    frame();
    EXPECT_TRUE(FileHolds::isHeld(streamed)) << "stopped, it can play again";
    engine->destroyPlayer(a.player);
    a.player = nullptr;
    EXPECT_TRUE(FileHolds::isHeld(streamed)) << "the other element has it";
    engine->destroyPlayer(b.player);
    b.player = nullptr;
    EXPECT_FALSE(FileHolds::isHeld(streamed)) << "no element has it";
    // Loaded again, it holds its file again, and plays from it.
    TestElement& c = element();
    load(c, streamed);
    ASSERT_TRUE(waitLoaded(c));
    EXPECT_TRUE(FileHolds::isHeld(streamed));
    const double again = now();
    play(c);
    runTo(again + 0.5);
    EXPECT_GT(level(660, again + 0.1, again + 0.4), kHeard);
}

// Broken files and a 3-channel one fail with the error event and an ERROR line; a sound that
// plays meanwhile goes on.
TEST_F(AudioEngineTest, BrokenFilesGiveTheErrorEventWhileOthersPlayOn) {
    REQUIRE_FFMPEG();
    TestElement& music = element();
    load(music, tone("music", 440, 3.0));
    ASSERT_TRUE(waitLoaded(music));
    const double start = now();
    play(music);
    frame(3);
    auto truncatedHeader = [&] {
        const std::string whole = readFile(tone("cut", 440, 0.5, 0.3, 44100, AudioFormat::Ogg));
        return dir.write("truncated.ogg", whole.substr(0, 60));
    };
    struct Case {
        const char* name;
        std::string path;
        const char* line;  // a part of the ERROR line
    };
    const Case cases[] = {
        {"corrupt", makeCorrupt(dir, "corrupt"), "Audio:"},
        // Cut inside the header (a file cut in its data plays what it has, then silence).
        {"truncated", truncatedHeader(), "Audio:"},
        {"empty", makeEmpty(dir, "empty"), "Audio:AC Open FAILED"},
        {"three channels", makeThreeChannel(dir, "three"), "Audio:Unsupported Format, channel count is greater than stereo"},
        {"missing", dir.path() + "/none.ogg", "Audio:AC Open FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        TestElement& e = element();
        load(e, c.path);
        ASSERT_TRUE(waitLoaded(e));
        EXPECT_EQ(e.count(kAudioEventError), 1);
        EXPECT_EQ(e.count(kAudioEventCanplay), 0);
        EXPECT_EQ(e.player->cache()->state(), AudioCache::kFailed);
        bool found = false;
        for (const std::string& line : log.texts("ERROR")) found |= line.find(c.line) != std::string::npos;
        EXPECT_TRUE(found) << "no ERROR line with " << c.line;
        // Playing it does nothing, and holds no source.
        play(e);
        frame(2);
        EXPECT_FALSE(e.player->hasSource());
        EXPECT_FALSE(engine->isActive(e.player));
        EXPECT_EQ(e.events.size(), 1u);
    }
    const double checked = now();
    EXPECT_GT(level(440, start + 0.1, checked - 0.02), kHeard);
    EXPECT_LT(checked - start, 3.0);
    EXPECT_EQ(music.count(kAudioEventEnd), 0);
}

// The engine can go while sounds play (the context stops): the voices fall silent, streaming
// threads end, and the elements delete their players themselves afterwards.
TEST_F(AudioEngineTest, EngineGoesWhileSoundsPlay) {
    REQUIRE_FFMPEG();
    TestElement& whole = element();
    load(whole, tone("whole", 440, 2.0));
    TestElement& streamed = element();
    load(streamed, tone("streamed", 660, 7.0));
    TestElement& waiting = element();
    load(waiting, tone("waiting", 880, 1.0));
    ASSERT_TRUE(waitLoaded(whole) && waitLoaded(streamed));
    play(whole);
    play(streamed);
    frame(20);
    ASSERT_TRUE(streamed.player->streaming());
    engine.reset();
    for (TestElement* e : {&whole, &streamed, &waiting}) {
        ASSERT_EQ(e->player->engine(), nullptr);
        EXPECT_FALSE(e->player->hasSource());
        EXPECT_EQ(e->player->cache(), nullptr);
        delete e->player;
        e->player = nullptr;
    }
    const double gone = now();
    for (int i = 0; i < 30; ++i) audio->step();
    EXPECT_LT(level(440, gone + 0.02, now()), kSilent);
    EXPECT_LT(level(660, gone + 0.02, now()), kSilent);
    makeEngine(0);
}

// memorySize: the engine's fixed size and each player's.
TEST_F(AudioEngineTest, MemorySizeCountsPlayers) {
    EXPECT_EQ(engine->memorySize(), 384u);
    AudioPlayer* p[3];
    for (auto& x : p) x = engine->createPlayer(nullptr);
    EXPECT_EQ(engine->memorySize(), 1128u);
    engine->destroyPlayer(p[1]);
    EXPECT_EQ(engine->memorySize(), 880u);
    engine->destroyPlayer(p[0]);
    engine->destroyPlayer(p[2]);
    EXPECT_EQ(engine->memorySize(), 384u);
}

// Runtime mode 0: the application's pause silences every sound, and its resume continues each
// from where it was (the device itself stops meanwhile).
TEST_F(AudioEngineTest, AppPauseAndResumeContinueSounds) {
    REQUIRE_FFMPEG();
    TestElement& whole = element();
    load(whole, tone("whole", 440, 1.5));
    TestElement& streamed = element();
    load(streamed, tone("streamed", 660, 7.0));
    ASSERT_TRUE(waitLoaded(whole) && waitLoaded(streamed));
    const double start = now();
    play(whole);
    play(streamed);
    runTo(start + 0.8);
    engine->pause();
    EXPECT_TRUE(engine->paused());
    EXPECT_TRUE(audio->output().paused());
    EXPECT_FALSE(port::AudioSession::shared().isActive());
    const double pausedAt = now();
    runTo(pausedAt + 1.0);
    EXPECT_LT(level(440, pausedAt + 0.02, pausedAt + 1.0), kSilent);
    EXPECT_LT(level(660, pausedAt + 0.02, pausedAt + 1.0), kSilent);
    EXPECT_EQ(whole.count(kAudioEventEnd) + streamed.count(kAudioEventEnd), 0);
    engine->resume();
    EXPECT_FALSE(audio->output().paused());
    EXPECT_TRUE(port::AudioSession::shared().isActive());
    EXPECT_EQ(port::AudioSession::shared().category(), port::AudioSessionCategory::Ambient);
    const double resumedAt = now();
    runTo(resumedAt + 7.0);
    EXPECT_GT(level(440, resumedAt + 0.05, resumedAt + 0.6), kHeard);
    EXPECT_GT(level(660, resumedAt + 0.05, resumedAt + 5.5), kHeard);
    ASSERT_EQ(whole.count(kAudioEventEnd), 1);
    EXPECT_NEAR(whole.first(kAudioEventEnd) - resumedAt, 0.7, 3 * kFrame);
    ASSERT_EQ(streamed.count(kAudioEventEnd), 1);
    EXPECT_NEAR(streamed.first(kAudioEventEnd) - resumedAt, 6.2, 0.15);
    EXPECT_TRUE(globalEvents.empty());
}

// Runtime mode 1 interruptions, through the session's notifications and the application's
// state: the global events come only when playing elements were paused, never in the
// background, and an end while the application is inactive waits for it to become active.
TEST_F(AudioEngineTest, MiniGameInterruptionsSendGlobalEvents) {
    REQUIRE_FFMPEG();
    makeEngine(1);
    port::ui::Application& app = port::ui::Application::shared();
    if (!app.isLaunched()) app.launch();
    app.becomeActive();
    auto interrupt = [](bool began) {
        port::AudioSession::shared().injectInterruption(began ? port::AudioSessionInterruptionType::Began
                                                             : port::AudioSessionInterruptionType::Ended);
    };
    const std::string path = tone("game", 440, 10.0);

    // Nothing playing: paused and resumed, no events.
    interrupt(true);
    EXPECT_TRUE(engine->paused() && engine->interrupted());
    interrupt(false);
    EXPECT_FALSE(engine->paused() || engine->interrupted());
    EXPECT_TRUE(globalEvents.empty());

    // One element playing: it is paused through the element, and the events frame the
    // interruption; the element stays paused.
    TestElement& e = element();
    load(e, path);
    ASSERT_TRUE(waitLoaded(e));
    double start = now();
    play(e);
    runTo(start + 0.5);
    interrupt(true);
    EXPECT_EQ(e.pausedByEngine, 1);
    EXPECT_FALSE(e.playing);
    EXPECT_EQ(globalEvents, std::vector<std::string>{"AudioInterruptionBegin"});
    const double cut = now();
    runTo(cut + 0.3);
    interrupt(false);
    EXPECT_EQ(globalEvents, (std::vector<std::string>{"AudioInterruptionBegin", "AudioInterruptionEnd"}));
    EXPECT_FALSE(engine->paused());
    runTo(now() + 0.3);
    EXPECT_LT(level(440, cut + 0.02, now()), kSilent);
    // The game plays it again itself.
    const double again = now();
    play(e);
    runTo(again + 0.3);
    EXPECT_GT(level(440, again + 0.05, again + 0.25), kHeard);

    // In the background (the engine paused by the application): nothing, and its end does
    // nothing either.
    globalEvents.clear();
    engine->pause();
    interrupt(true);
    EXPECT_FALSE(engine->interrupted());
    interrupt(false);
    EXPECT_TRUE(engine->paused());
    engine->resume();
    EXPECT_TRUE(globalEvents.empty());

    // An end while the application is inactive resumes once it becomes active.
    play(e);
    frame(2);
    interrupt(true);
    EXPECT_EQ(globalEvents, std::vector<std::string>{"AudioInterruptionBegin"});
    app.resignActive();
    interrupt(false);
    EXPECT_TRUE(engine->paused());
    EXPECT_EQ(globalEvents.size(), 1u);
    app.becomeActive();
    EXPECT_FALSE(engine->paused());
    EXPECT_EQ(globalEvents, (std::vector<std::string>{"AudioInterruptionBegin", "AudioInterruptionEnd"}));
    // A play request while interrupted is the element's to drop; the engine's own state is clean.
    EXPECT_FALSE(engine->interrupted());
}

// Runtime mode 0: an interruption pauses and resumes the sounds, with no global events.
TEST_F(AudioEngineTest, InterruptionInModeZeroContinuesSoundsWithoutEvents) {
    REQUIRE_FFMPEG();
    if (!port::ui::Application::shared().isLaunched()) port::ui::Application::shared().launch();
    port::ui::Application::shared().becomeActive();
    TestElement& e = element();
    load(e, tone("app", 440, 2.0));
    ASSERT_TRUE(waitLoaded(e));
    const double start = now();
    play(e);
    runTo(start + 0.5);
    port::AudioSession::shared().injectInterruption(port::AudioSessionInterruptionType::Began);
    EXPECT_TRUE(engine->paused());
    const double cut = now();
    runTo(cut + 0.5);
    port::AudioSession::shared().injectInterruption(port::AudioSessionInterruptionType::Ended);
    EXPECT_FALSE(engine->paused());
    const double back = now();
    runTo(back + 2.0);
    EXPECT_LT(level(440, cut + 0.02, back), kSilent);
    EXPECT_GT(level(440, back + 0.05, back + 1.4), kHeard);
    EXPECT_NEAR(e.first(kAudioEventEnd) - back, 1.5, 3 * kFrame);
    EXPECT_TRUE(globalEvents.empty());
    EXPECT_EQ(e.pausedByEngine, 0);
}

// Session failures are logged and change nothing else.
TEST_F(AudioEngineTest, SessionFailuresAreLogged) {
    port::AudioSession::shared().failNextSetCategory("category refused");
    port::AudioSession::shared().failNextSetActive("activation refused");
    makeEngine(0);
    const auto errors = log.texts("ERROR");
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Audio:setCategory category refused"), errors.end());
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Audio:setActive activation refused"), errors.end());
    EXPECT_EQ(engine->sourceCount(), 24u);
}

#undef REQUIRE_FFMPEG

}  // namespace
}  // namespace velto::test
