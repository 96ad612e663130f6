/*
 * Sound follows the virtual clock through one mark, renderedUpTo_: catchUp renders the span
 * between the mark and the driver's time, then moves the mark. step and advance first move the
 * driver and then call catchUp, so callbacks run before the sound of their interval is rendered.
 */
#include "tests/support/audio_loopback.h"

#include <gtest/gtest.h>

namespace velto::test {

LoopbackAudio::LoopbackAudio(FrameDriver& driver, std::string wavePath, int rate)
    : driver_(driver), rate_(rate) {
    // The shared output may still be open from earlier use, so it is closed before the new
    // configuration is set.
    output().close();
    port::AudioOutputConfig config;
    config.kind = port::AudioOutputKind::Loopback;
    config.loopbackRate = rate;
    config.wavePath = std::move(wavePath);
    std::string why;
    if (!port::setAudioOutput(config, &why)) {
        ADD_FAILURE() << "loopback output refused: " << why;
        return;
    }
    ok_ = output().open();
    if (!ok_) ADD_FAILURE() << "loopback output did not open: " << output().lastError();
    renderedUpTo_ = driver_.now();
}

LoopbackAudio::~LoopbackAudio() { output().close(); }

void LoopbackAudio::catchUp() {
    const auto now = driver_.now();
    if (now > renderedUpTo_) output().renderDuration(now - renderedUpTo_);
    renderedUpTo_ = now;
}

void LoopbackAudio::step(int frames) {
    for (int i = 0; i < frames; ++i) {
        driver_.step();
        catchUp();
    }
}

void LoopbackAudio::advance(port::Clock::Duration d) {
    // A step never moves further than one refresh, so whole refreshes are stepped (rendering
    // after each) and the rest is advanced.
    constexpr port::Clock::Duration kRefresh = std::chrono::nanoseconds(1000000000 / 60 + 1);
    // The end is fixed up front, as each step moves now. With 40 ms, two refreshes of about 16.7
    // ms are stepped and the last 6.7 ms are advanced directly.
    const auto end = driver_.now() + d;
    while (end - driver_.now() >= kRefresh) {
        driver_.step();
        catchUp();
    }
    if (driver_.now() < end) driver_.advanceTo(end);
    catchUp();
}

double LoopbackAudio::renderedSeconds() const {
    return double(output().renderedFrames()) / rate_;
}

PcmView LoopbackAudio::pcm() {
    copy_ = output().renderedSamples();
    return PcmView(copy_, output().loopbackChannels(), rate_);
}

}  // namespace velto::test
