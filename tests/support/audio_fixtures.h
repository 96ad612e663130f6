#pragma once
// Sound files for the media tests, made at test time by the `ffmpeg` command line into a test's
// scratch folder: tones of given frequencies, lengths, channel counts and formats, silence, a
// 3-channel file, and broken files (corrupt, truncated, empty). Tests that use them start with
// VELTO_REQUIRE_TOOL(velto::test::haveFfmpeg(), "ffmpeg", ...).
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velto::test {

bool haveFfmpeg();
// ffmpeg's version line, "" without ffmpeg: fixtures made by one ffmpeg are kept under it.
const std::string& ffmpegVersion();

// Container/codec of a made file: the extension picks the container, the codec is the usual one.
enum class AudioFormat { Wav, Mp3, Ogg, M4a };
const char* audioFormatExtension(AudioFormat format);  // "wav", "mp3", "ogg", "m4a"

struct ToneSpec {
    // One frequency for every channel, or one per channel (its size then sets the channel count
    // unless channels is also given). 0 Hz is silence.
    std::vector<double> frequencies = {440.0};
    double seconds = 1.0;
    int channels = 0;  // 0: frequencies.size()==1 ? 2 : frequencies.size()
    int sampleRate = 44100;
    double amplitude = 0.5;  // of full scale
    AudioFormat format = AudioFormat::Wav;
    // Exactly this many frames instead of seconds (> 0).
    long long frames = 0;
    // > 0: every channel's frequency rises linearly to this one by the end (a sweep, so that no
    // two stretches of the file are alike).
    double sweepTo = 0;
};

// Makes dir/<name>.<ext> and returns its path; fails the running test (ADD_FAILURE) and returns
// "" when ffmpeg does.
std::string makeTone(const TempDir& dir, const std::string& name, const ToneSpec& spec);
std::string makeSilence(const TempDir& dir, const std::string& name, double seconds,
                        int channels = 2, AudioFormat format = AudioFormat::Wav);
// A 3-channel wav of a tone (each channel its own frequency: 440, 660, 880 Hz).
std::string makeThreeChannel(const TempDir& dir, const std::string& name, double seconds = 0.5);
// Broken files: a valid file's first bytes then noise (corrupt), its first half (truncated), and
// a file of no bytes (empty). The extension is that of format.
std::string makeCorrupt(const TempDir& dir, const std::string& name,
                        AudioFormat format = AudioFormat::Ogg);
std::string makeTruncated(const TempDir& dir, const std::string& name,
                          AudioFormat format = AudioFormat::Ogg);
std::string makeEmpty(const TempDir& dir, const std::string& name,
                      AudioFormat format = AudioFormat::Wav);

}  // namespace velto::test
