/*
 * Measures how strong given frequencies are in PCM by running a Goertzel recurrence over a stretch
 * of frames. toneLevel does the measuring; toneLevelAt turns a time into a frame range for it, and
 * the searches over candidates and over positions compare the result with a threshold. A PcmView
 * only points at the caller's samples, so the vector must outlive it and must not reallocate.
 */
#include "tests/support/tone_finder.h"

#include <algorithm>
#include <cmath>

namespace velto::test {

// The division drops a trailing partial frame: 7 samples in 2 channels make 3 frames.
PcmView::PcmView(const std::vector<int16_t>& interleaved, int channels_, int sampleRate_)
    : samples(interleaved.data()),
      frames(channels_ > 0 ? interleaved.size() / size_t(channels_) : 0),
      channels(channels_),
      sampleRate(sampleRate_) {}

size_t PcmView::frameAt(double t) const {
    if (t <= 0) return 0;
    return std::min(frames, size_t(std::llround(t * sampleRate)));
}

namespace {

double sampleOf(const PcmView& pcm, size_t frame, int channel) {
    const int16_t* f = pcm.samples + frame * size_t(pcm.channels);
    // A channel past the last reads the last one; a negative channel falls through to the mean.
    if (channel >= 0) return f[std::min(channel, pcm.channels - 1)] / 32768.0;
    double sum = 0;
    for (int c = 0; c < pcm.channels; ++c) sum += f[c];
    return sum / pcm.channels / 32768.0;
}

}  // namespace

double toneLevel(const PcmView& pcm, double frequency, size_t firstFrame, size_t frameCount,
                 int channel) {
    if (!pcm.samples || pcm.channels <= 0 || firstFrame >= pcm.frames) return 0;
    frameCount = std::min(frameCount, pcm.frames - firstFrame);
    if (frameCount == 0) return 0;
    // Goertzel at the exact (not bin-rounded) frequency, over a Hann window so that a tone that
    // starts or stops inside the window, or a neighbour, leaks little.
    const double w = 2.0 * M_PI * frequency / pcm.sampleRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0, windowSum = 0;
    for (size_t i = 0; i < frameCount; ++i) {
        // A single frame would divide by zero in the formula. Two frames both weigh 0, which is
        // why the return tests windowSum.
        const double hann =
            frameCount > 1 ? 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(frameCount - 1))
                           : 1.0;
        windowSum += hann;
        const double s0 = hann * sampleOf(pcm, firstFrame + i, channel) + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    // A sine of amplitude A gives a magnitude of A x windowSum / 2.
    return windowSum > 0 ? 2.0 * std::sqrt(re * re + im * im) / windowSum : 0;
}

double toneLevelAt(const PcmView& pcm, double frequency, double t, double windowSeconds,
                   int channel) {
    const size_t window = std::max<size_t>(1, size_t(windowSeconds * pcm.sampleRate));
    const size_t centre = pcm.frameAt(t);
    // The subtraction is unsigned and would wrap near the start, so the window begins at 0 there
    // and keeps its length: at 48000 Hz, 0.05 s around t = 0.01 has centre 480 and covers frames 0
    // to 2399.
    const size_t first = centre > window / 2 ? centre - window / 2 : 0;
    return toneLevel(pcm, frequency, first, window, channel);
}

double rmsLevel(const PcmView& pcm, size_t firstFrame, size_t frameCount) {
    if (!pcm.samples || pcm.channels <= 0 || firstFrame >= pcm.frames) return 0;
    frameCount = std::min(frameCount, pcm.frames - firstFrame);
    if (frameCount == 0) return 0;
    double sum = 0;
    // The samples of all channels are pooled, so channels of opposite sign do not cancel as they
    // do in a mean.
    const size_t n = frameCount * size_t(pcm.channels);
    const int16_t* p = pcm.samples + firstFrame * size_t(pcm.channels);
    for (size_t i = 0; i < n; ++i) sum += double(p[i]) * p[i];
    return std::sqrt(sum / double(n)) / 32768.0;
}

std::vector<double> tonesPresentAt(const PcmView& pcm, const std::vector<double>& candidates,
                                   double t, double threshold, double windowSeconds) {
    std::vector<double> present;
    for (double f : candidates)
        if (toneLevelAt(pcm, f, t, windowSeconds) >= threshold) present.push_back(f);
    return present;
}

size_t firstFrameWithTone(const PcmView& pcm, double frequency, double threshold,
                          size_t fromFrame, size_t window, size_t hop) {
    if (hop == 0) hop = 1;
    // Only whole windows are tried, and the result is the start of the first that passes, so the
    // tone may set in later within it.
    for (size_t f = fromFrame; f + window <= pcm.frames; f += hop)
        if (toneLevel(pcm, frequency, f, window) >= threshold) return f;
    return pcm.frames;
}

}  // namespace velto::test
