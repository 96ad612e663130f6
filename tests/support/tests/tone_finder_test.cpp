#include "tests/support/tone_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velto::test {
namespace {

struct Tone {
    double frequency;
    double amplitude;
    double from;  // seconds
    double to;
};

// Stereo PCM of the tones summed (the same in both channels, except channel 1 gets only the
// first tone when leftOnly is set).
std::vector<int16_t> mix(const std::vector<Tone>& tones, double seconds, int rate,
                         bool leftOnly = false) {
    const size_t frames = size_t(seconds * rate);
    std::vector<int16_t> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double left = 0, right = 0;
        for (size_t k = 0; k < tones.size(); ++k) {
            const Tone& tone = tones[k];
            if (t < tone.from || t >= tone.to) continue;
            const double v = tone.amplitude * std::sin(2 * M_PI * tone.frequency * t);
            left += v;
            if (!leftOnly || k == 0) right += v;
        }
        pcm[2 * i] = int16_t(std::lround(left * 32767));
        pcm[2 * i + 1] = int16_t(std::lround(right * 32767));
    }
    return pcm;
}

// Levels read as amplitudes, frequencies a semitone apart are told apart with a long enough
// window, and the channels are read on their own or together.
TEST(ToneFinder, LevelsAreAmplitudesAndNeighboursStayApart) {
    const int rate = 48000;
    const auto pcm = mix({{440, 0.5, 0, 1}, {466.16, 0.1, 0, 1}, {1000, 0.25, 0, 1}}, 1.0, rate,
                         /*leftOnly=*/true);
    const PcmView view(pcm, 2, rate);
    EXPECT_EQ(view.frames, size_t(rate));
    // A semitone (26 Hz) needs a window of more than 2 / 26 s; a 50 ms one blurs the two.
    EXPECT_NEAR(toneLevelAt(view, 440, 0.5, 0.2), 0.5, 0.01);
    EXPECT_NEAR(toneLevelAt(view, 466.16, 0.5, 0.2, 0), 0.1, 0.01);
    EXPECT_GT(toneLevelAt(view, 466.16, 0.5, 0.05, 0), 0.15);
    EXPECT_NEAR(toneLevelAt(view, 1000, 0.5, 0.05, 0), 0.25, 0.01);
    EXPECT_NEAR(toneLevelAt(view, 1000, 0.5, 0.05, 1), 0.0, 0.01);
    EXPECT_NEAR(toneLevelAt(view, 1000, 0.5), 0.125, 0.01);  // the mean of both channels
    EXPECT_LT(toneLevelAt(view, 700, 0.5), 0.01);
    // A full-scale square's RMS is 1, a sine's 1/sqrt(2).
    EXPECT_NEAR(rmsLevel(PcmView(mix({{440, 1.0, 0, 1}}, 1.0, rate), 2, rate), 0, rate),
                std::sqrt(0.5), 0.01);
}

// Which tones sound when, and where one starts.
TEST(ToneFinder, FindsTheTonesPresentAtATimeAndWhereOneStarts) {
    const int rate = 44100;
    const auto pcm = mix({{500, 0.3, 0.0, 0.6}, {750, 0.3, 0.4, 1.0}, {1250, 0.3, 0.25, 0.3}},
                         1.0, rate);
    const PcmView view(pcm, 2, rate);
    const std::vector<double> candidates = {500, 750, 1250, 2000};
    EXPECT_EQ(tonesPresentAt(view, candidates, 0.1), (std::vector<double>{500}));
    EXPECT_EQ(tonesPresentAt(view, candidates, 0.275), (std::vector<double>{500, 1250}));
    EXPECT_EQ(tonesPresentAt(view, candidates, 0.5), (std::vector<double>{500, 750}));
    EXPECT_EQ(tonesPresentAt(view, candidates, 0.8), (std::vector<double>{750}));
    const size_t start = firstFrameWithTone(view, 750, 0.15, 0, 441, 21);
    EXPECT_NEAR(double(start), 0.4 * rate - 441 / 2.0, 441 / 2.0);
    EXPECT_EQ(firstFrameWithTone(view, 2000, 0.05), view.frames);
    // Windows past the end read nothing rather than beyond the samples.
    EXPECT_EQ(toneLevel(view, 750, view.frames, 100), 0.0);
    EXPECT_NEAR(toneLevel(view, 750, view.frames - 4410, 100000), 0.3, 0.02);
}

}  // namespace
}  // namespace velto::test
