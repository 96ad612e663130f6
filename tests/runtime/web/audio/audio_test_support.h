#pragma once
// The audio engine on the loopback device, frame by frame on the virtual clock: each frame runs
// the engine's update (as the media system does) and then renders exactly that frame's samples,
// so a voice started in a frame sounds from the first sample rendered after it. Listeners record
// the events of their players with the time they arrived.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/web/audio/audio_engine.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/audio_loopback.h"
#include "tests/support/frame_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tone_finder.h"

namespace velto::test {

// A stand-in for the NativeAudio element: its playing flag, its own pause, and every event with
// the output time (seconds rendered) at which it arrived.
class TestElement : public AudioPlayerListener {
public:
    struct Event {
        int event;
        double at;
    };
    explicit TestElement(std::function<double()> now) : now_(std::move(now)) {}

    void onPlayerEvent(AudioPlayer* p, int event) override {
        events.push_back({event, now_()});
        if (event == kAudioEventEnd) {
            playing = false;
            if (onEnd) onEnd(p);
        }
    }
    bool isPlayingElement() const override { return playing; }
    void pauseElement() override {
        if (!playing) return;
        playing = false;
        ++pausedByEngine;
        if (player) {
            pendingTime = player->currentTime();
            player->pause(false);
        }
        events.push_back({kAudioEventPause, now_()});
    }

    int count(int event) const {
        int n = 0;
        for (const Event& e : events) n += e.event == event;
        return n;
    }
    // Time of the first such event; -1 when none.
    double first(int event) const {
        for (const Event& e : events)
            if (e.event == event) return e.at;
        return -1;
    }

    AudioPlayer* player = nullptr;
    bool playing = false;
    float pendingTime = 0;
    int pausedByEngine = 0;
    std::vector<Event> events;
    std::function<void(AudioPlayer*)> onEnd;

private:
    std::function<double()> now_;
};

class AudioEngineTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The engine (a new one when one exists) in runtimeMode, its global events recorded.
    void makeEngine(int runtimeMode = 0);
    // One frame: the engine's update, then that frame's samples rendered.
    void frame(int n = 1);
    // Frames until the output reaches t seconds.
    void runTo(double seconds);
    double now() const { return audio->renderedSeconds(); }

    TestElement& element();
    // As the element loads: a new player for path, registered for canplay or error.
    AudioPlayer* load(TestElement& e, const std::string& path);
    // Frames until e has its canplay or error (at most ten).
    bool waitLoaded(TestElement& e);
    // As the element plays: from its pending time.
    void play(TestElement& e);
    void pause(TestElement& e);

    std::string tone(const std::string& name, double frequency, double seconds, double amplitude = 0.3,
                     int sampleRate = 44100, AudioFormat format = AudioFormat::Wav);

    PcmView pcm() { return audio->pcm(); }
    // The level of frequency over [from, to) of the output.
    double level(double frequency, double from, double to);

    LogCapture log;
    FrameDriver driver;
    std::unique_ptr<LoopbackAudio> audio;
    TempDir dir;
    std::vector<std::string> globalEvents;
    std::unique_ptr<AudioEngine> engine;
    std::vector<std::unique_ptr<TestElement>> elements;
};

}  // namespace velto::test
