/*
 * Drives an audio engine against a loopback output so that tests control every frame. Setup resets
 * the shared session and opens the loopback before the engine is made. Tests then take elements,
 * load and play sounds on them, step frames, and measure the rendered tone.
 */
#include "tests/runtime/web/audio/audio_test_support.h"

#include "port/audio/audio_session.h"
#include "tests/support/required_tool.h"

namespace velto::test {

void AudioEngineTest::SetUp() {
    port::AudioSession::shared().reset();
    audio = std::make_unique<LoopbackAudio>(driver);
    ASSERT_TRUE(audio->ok()) << port::AudioOutput::shared().lastError();
    makeEngine(0);
}

void AudioEngineTest::TearDown() {
    // Players go while their engine still exists, and the elements that listen to them go only
    // after the engine.
    for (auto& e : elements)
        if (e->player && engine) engine->destroyPlayer(e->player);
    engine.reset();
    elements.clear();
    audio.reset();
    port::AudioSession::shared().reset();
}

void AudioEngineTest::makeEngine(int runtimeMode) {
    for (auto& e : elements)
        if (e->player && engine) {
            engine->destroyPlayer(e->player);
            // Cleared so that a later load or TearDown doesn't hand the new engine a player of the
            // old one.
            e->player = nullptr;
        }
    engine.reset();
    AudioEngineHost host;
    host.runtimeMode = runtimeMode;
    host.sendGlobalEvent = [this](std::string_view name) { globalEvents.emplace_back(name); };
    engine = AudioEngine::create(std::move(host));
}

void AudioEngineTest::frame(int n) {
    for (int i = 0; i < n; ++i) {
        engine->update();
        audio->step();
    }
}

void AudioEngineTest::runTo(double seconds) {
    while (now() < seconds) frame();
}

TestElement& AudioEngineTest::element() {
    // Held by pointer, so references returned earlier stay valid when the vector grows.
    elements.push_back(std::make_unique<TestElement>([this] { return now(); }));
    return *elements.back();
}

AudioPlayer* AudioEngineTest::load(TestElement& e, const std::string& path) {
    if (e.player) engine->destroyPlayer(e.player);
    e.player = engine->createPlayer(&e);
    e.player->setPath(path);
    e.player->setCache(engine->getOrCreateCache(path, e.player));
    e.player->setStopped(false);
    return e.player;
}

bool AudioEngineTest::waitLoaded(TestElement& e) {
    for (int i = 0; i < 10; ++i) {
        // Counts events since the element was made: one that already had its canplay returns at
        // once, without a frame.
        if (e.count(kAudioEventCanplay) || e.count(kAudioEventError)) return true;
        frame();
    }
    return e.count(kAudioEventCanplay) || e.count(kAudioEventError);
}

void AudioEngineTest::play(TestElement& e) {
    e.playing = true;
    e.player->setTime(e.pendingTime);
    // Used once: after a pause at 1.5 the next play starts at 1.5, and another play without a
    // pause starts at 0.
    e.pendingTime = 0;
    e.player->play(false);
}

void AudioEngineTest::pause(TestElement& e) {
    e.playing = false;
    e.pendingTime = e.player->currentTime();
    e.player->pause(false);
}

std::string AudioEngineTest::tone(const std::string& name, double frequency, double seconds, double amplitude,
                                  int sampleRate, AudioFormat format) {
    ToneSpec spec;
    spec.frequencies = {frequency};
    spec.seconds = seconds;
    spec.amplitude = amplitude;
    spec.sampleRate = sampleRate;
    spec.format = format;
    return makeTone(dir, name, spec);
}

double AudioEngineTest::level(double frequency, double from, double to) {
    PcmView view = pcm();
    size_t a = view.frameAt(from), b = view.frameAt(to);
    // The frame indexes are unsigned, so an empty or reversed range gives 0 instead of a wrapped
    // length.
    return b > a ? toneLevel(view, frequency, a, b - a) : 0.0;
}

}  // namespace velto::test
