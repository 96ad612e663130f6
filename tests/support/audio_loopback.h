#pragma once
// Drives port/audio's loopback device in step with the frame driver: each step moves the virtual
// clock one display refresh (running what is due) and then renders exactly the samples of the
// time that passed, so sound and virtual time stay together. Opens the shared output as a
// loopback device (rate 48000, stereo, in memory) and closes it at the end: make it before
// anything that uses the output (an audio engine) and destroy that first.
#include <cstdint>
#include <string>
#include <vector>

#include "port/audio/audio_output.h"
#include "tests/support/frame_driver.h"
#include "tests/support/tone_finder.h"

namespace velto::test {

class LoopbackAudio {
public:
    // wavePath: also write what is rendered to this WAV file.
    explicit LoopbackAudio(FrameDriver& driver, std::string wavePath = {}, int rate = 48000);
    ~LoopbackAudio();
    LoopbackAudio(const LoopbackAudio&) = delete;
    LoopbackAudio& operator=(const LoopbackAudio&) = delete;

    bool ok() const { return ok_; }
    port::AudioOutput& output() const { return port::AudioOutput::shared(); }
    int rate() const { return rate_; }

    // driver.step() then render the elapsed time; n times.
    void step(int frames = 1);
    // Advances by d (in display refreshes and a last part), rendering along the way.
    void advance(port::Clock::Duration d);
    // Renders up to the driver's current time (after the test moved it itself).
    void catchUp();

    // Seconds of output rendered since the start (the time the first rendered sample stands for
    // is 0).
    double renderedSeconds() const;
    std::vector<int16_t> samples() const { return output().renderedSamples(); }
    // A view over a copy of everything rendered so far (kept alive by this object until the next
    // call).
    PcmView pcm();

private:
    FrameDriver& driver_;
    int rate_;
    bool ok_ = false;
    port::Clock::TimePoint renderedUpTo_;
    std::vector<int16_t> copy_;
};

}  // namespace velto::test
