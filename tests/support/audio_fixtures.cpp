/*
 * Sound files are made by composing one ffmpeg command line and running it through the tool
 * runner. makeTone turns a ToneSpec into a signal formula per channel, and the silent,
 * three-channel, corrupt and truncated files start from it. The broken ones read back a good file
 * and write damaged bytes under another name. A failure is reported to the running test once,
 * where it happens, and from there on travels as an empty path.
 */
#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/support/file_io.h"
#include "tests/support/tool_runner.h"

namespace velto::test {

namespace {

// Options that pick the codec; the container follows from the file extension, so this and
// audioFormatExtension must agree on each format.
const char* codecArgs(AudioFormat format) {
    switch (format) {
        case AudioFormat::Wav: return "-c:a pcm_s16le";
        case AudioFormat::Mp3: return "-c:a libmp3lame -b:a 128k";
        case AudioFormat::Ogg: return "-c:a libvorbis -q:a 4";
        case AudioFormat::M4a: return "-c:a aac -b:a 128k";
    }
    return "";
}

// ffmpeg's name for a channel layout. For a count without a name here the answer is nullptr, and
// makeTone then leaves the layout option out of the source.
const char* layoutFor(int channels) {
    switch (channels) {
        case 1: return "mono";
        case 2: return "stereo";
        case 3: return "3.0";
        case 4: return "quad";
        default: return nullptr;
    }
}

// Runs ffmpeg making path from a lavfi source; fails the test when it does not.
std::string runFfmpeg(const std::string& source, const std::string& extra, AudioFormat format,
                      const std::string& path) {
    // -y lets a file of the same name be overwritten, -nostdin keeps ffmpeg from reading the
    // test's input, and 2>&1 puts its error messages into the output quoted on failure.
    const std::string command = "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i " +
                                shellQuote(source) + " " + extra + " " + codecArgs(format) + " " +
                                shellQuote(path) + " 2>&1";
    int status = -1;
    const std::string output = runToolMakingFile(command, path, ffmpegVersion(), &status);
    // The status alone is not enough: the file must also be there before its path is handed out.
    if (status != 0 || !fileExists(path)) {
        ADD_FAILURE() << "ffmpeg could not make " << path << " (status " << status << "): "
                      << output;
        return {};
    }
    return path;
}

std::string fileFor(const TempDir& dir, const std::string& name, AudioFormat format) {
    return dir.file(name + "." + audioFormatExtension(format));
}

}  // namespace

const std::string& ffmpegVersion() {
    // The static runs ffmpeg once per process, and later calls return the same string. The status
    // of the pipeline is that of head, which succeeds even when ffmpeg is missing, so the start of
    // the line is checked too.
    static const std::string version = [] {
        int status = -1;
        std::string line = runTool("ffmpeg -hide_banner -version 2>/dev/null | head -n 1", &status);
        return status == 0 && line.rfind("ffmpeg version", 0) == 0 ? line : std::string();
    }();
    return version;
}

bool haveFfmpeg() { return !ffmpegVersion().empty(); }

const char* audioFormatExtension(AudioFormat format) {
    switch (format) {
        case AudioFormat::Wav: return "wav";
        case AudioFormat::Mp3: return "mp3";
        case AudioFormat::Ogg: return "ogg";
        case AudioFormat::M4a: return "m4a";
    }
    return "";
}

std::string makeTone(const TempDir& dir, const std::string& name, const ToneSpec& spec) {
    // An explicit count wins. Otherwise one frequency gives 2 channels, and a list of three gives
    // 3. An empty list gives 0 and is refused below.
    const int channels = spec.channels > 0 ? spec.channels
                         : spec.frequencies.size() == 1 ? 2
                                                        : int(spec.frequencies.size());
    if (spec.frequencies.empty() || channels < 1 || spec.sampleRate <= 0) {
        ADD_FAILURE() << "makeTone: no frequencies, channels or rate";
        return {};
    }
    // A frame holds one sample of each channel, so 0.5 seconds at 44100 is 22050 frames whatever
    // the channel count.
    const long long frames =
        spec.frames > 0 ? spec.frames : std::llround(spec.seconds * spec.sampleRate);
    std::ostringstream exprs;
    for (int c = 0; c < channels; ++c) {
        // Frequencies repeat when there are more channels than entries: two entries over four
        // channels go first, second, first, second.
        const double f = spec.frequencies[size_t(c) % spec.frequencies.size()];
        if (c) exprs << '|';
        // Channels are separated by a bar in aevalsrc. In a sweep the t*t factor is half the
        // frequency's rise per second, since frequency is the derivative of phase: 440 to 880 over
        // 1 second gives 440*t+220*t*t, which reaches 880 at t = 1.
        if (f <= 0)
            exprs << '0';
        else if (spec.sweepTo > 0)
            // Phase of a linear chirp from f to sweepTo over the file's length.
            exprs << spec.amplitude << "*sin(2*PI*(" << f << "*t+"
                  << (spec.sweepTo - f) / (2.0 * (double(frames) / spec.sampleRate)) << "*t*t))";
        else
            exprs << spec.amplitude << "*sin(2*PI*" << f << "*t)";
    }
    // One second more than needed from the source, cut at exactly the frame count.
    std::ostringstream source;
    source << "aevalsrc=exprs=" << exprs.str() << ":s=" << spec.sampleRate
           << ":d=" << (double(frames) / spec.sampleRate + 1.0);
    if (const char* layout = layoutFor(channels)) source << ":c=" << layout;
    std::ostringstream extra;
    extra << "-af atrim=end_sample=" << frames << " -ar " << spec.sampleRate;
    return runFfmpeg(source.str(), extra.str(), spec.format, fileFor(dir, name, spec.format));
}

std::string makeSilence(const TempDir& dir, const std::string& name, double seconds,
                        int channels, AudioFormat format) {
    ToneSpec spec;
    // One entry of 0 Hz stands for every channel, so the count comes from channels alone.
    spec.frequencies = {0.0};
    spec.channels = channels;
    spec.seconds = seconds;
    spec.format = format;
    return makeTone(dir, name, spec);
}

std::string makeThreeChannel(const TempDir& dir, const std::string& name, double seconds) {
    ToneSpec spec;
    spec.frequencies = {440.0, 660.0, 880.0};
    spec.seconds = seconds;
    return makeTone(dir, name, spec);
}

std::string makeCorrupt(const TempDir& dir, const std::string& name, AudioFormat format) {
    ToneSpec spec;
    spec.seconds = 0.5;
    spec.format = format;
    // The good file gets its own name, so writing the damaged one leaves it intact.
    const std::string good = makeTone(dir, name + "-source", spec);
    if (good.empty()) return {};
    std::string bytes = readFile(good);
    // Keep the first bytes (so the file still looks like its format), then noise.
    const size_t keep = std::min<size_t>(bytes.size(), 32);
    // A xorshift generator with a fixed seed, so the same source gives the same noise on every
    // run. The seed must not be zero, because the sequence would then stay at zero.
    uint32_t x = 0x12345678;
    for (size_t i = keep; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xff);
    }
    const std::string path = fileFor(dir, name, format);
    writeFile(path, bytes);
    return path;
}

std::string makeTruncated(const TempDir& dir, const std::string& name, AudioFormat format) {
    ToneSpec spec;
    spec.seconds = 1.0;
    spec.format = format;
    const std::string good = makeTone(dir, name + "-source", spec);
    if (good.empty()) return {};
    const std::string bytes = readFile(good);
    const std::string path = fileFor(dir, name, format);
    // The half is rounded down: 1001 bytes leave 500.
    writeFile(path, std::string_view(bytes).substr(0, bytes.size() / 2));
    return path;
}

std::string makeEmpty(const TempDir& dir, const std::string& name, AudioFormat format) {
    const std::string path = fileFor(dir, name, format);
    writeFile(path, "");
    return path;
}

}  // namespace velto::test
