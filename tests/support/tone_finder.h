#pragma once
// Finding tones in interleaved signed 16-bit PCM (decoded files, the loopback device's output):
// the level of one frequency over a window (Goertzel), and which of a set of frequencies sound at
// a given time. Levels are amplitudes as a fraction of full scale: a full-scale sine reads 1.0, a
// sine at amplitude 0.5 reads 0.5, silence 0. Windows are cut to whole frames inside the samples.
// Resolution: over a window of W seconds (Hann-weighted) a tone leaks into frequencies up to
// 2 / W Hz away (40 Hz for 50 ms), so tones told apart must lie further apart than that.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velto::test {

struct PcmView {
    const int16_t* samples = nullptr;  // interleaved
    size_t frames = 0;
    int channels = 2;
    int sampleRate = 48000;

    PcmView() = default;
    PcmView(const std::vector<int16_t>& interleaved, int channels, int sampleRate);
    double seconds() const { return sampleRate ? double(frames) / sampleRate : 0.0; }
    size_t frameAt(double seconds) const;  // clamped to frames
};

// Amplitude of frequency in frames [first, first + count) of one channel (channel -1: the mean
// of all channels).
double toneLevel(const PcmView& pcm, double frequency, size_t firstFrame, size_t frameCount,
                 int channel = -1);
// The same over the window of windowSeconds centred on time t (seconds from the start).
double toneLevelAt(const PcmView& pcm, double frequency, double t, double windowSeconds = 0.05,
                   int channel = -1);
// Root mean square over the window, as a fraction of full scale.
double rmsLevel(const PcmView& pcm, size_t firstFrame, size_t frameCount);

// The frequencies among candidates whose level at time t is at least threshold.
std::vector<double> tonesPresentAt(const PcmView& pcm, const std::vector<double>& candidates,
                                   double t, double threshold = 0.05,
                                   double windowSeconds = 0.05);

// The first frame at or after fromFrame (stepping by hop frames, windows of window frames) where
// frequency's level reaches threshold; frames when never.
size_t firstFrameWithTone(const PcmView& pcm, double frequency, double threshold,
                          size_t fromFrame = 0, size_t window = 480, size_t hop = 120);

}  // namespace velto::test
