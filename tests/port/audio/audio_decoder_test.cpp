#include "port/audio/audio_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "tests/support/audio_fixtures.h"
#include "tests/support/file_io.h"
#include "tests/support/required_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tone_finder.h"

namespace velto::port {
namespace {

using test::AudioFormat;
using test::PcmView;
using test::TempDir;
using test::ToneSpec;

#define REQUIRE_FFMPEG() VELTO_REQUIRE_TOOL(test::haveFfmpeg(), "ffmpeg", "makes the sound fixtures")

// Everything left in the decoder, read in blocks of block frames.
std::vector<int16_t> readAll(AudioDecoder& d, int64_t block = 4096) {
    std::vector<int16_t> all;
    std::vector<int16_t> buf(size_t(block) * size_t(d.channels()));
    for (;;) {
        const int64_t n = d.read(buf.data(), block);
        if (n <= 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + n * d.channels());
    }
    return all;
}

struct FormatCase {
    AudioFormat format;
    // How far the decoded frame count may lie from the stated length (codec padding), and how
    // far the tone's start may lie from frame 0 (priming).
    int64_t lengthSlack;
    int64_t startSlack;
};

class DecodeFormat : public ::testing::TestWithParam<FormatCase> {};

// Mono and stereo files of each format: what the decoder reports, that the PCM holds the tone
// (and only it) at its level, at the file's own rate, through the whole length, and that a block
// is never written past.
TEST_P(DecodeFormat, ReportsLayoutAndLengthAndGivesTheToneAtTheFilesRate) {
    REQUIRE_FFMPEG();
    const FormatCase c = GetParam();
    TempDir dir;
    struct Layout {
        int channels;
        int rate;
        std::vector<double> frequencies;
    };
    for (const Layout& layout : {Layout{1, 22050, {440.0}}, Layout{2, 44100, {1000.0, 1500.0}}}) {
        SCOPED_TRACE("channels " + std::to_string(layout.channels));
        ToneSpec spec;
        spec.frequencies = layout.frequencies;
        spec.channels = layout.channels;
        spec.sampleRate = layout.rate;
        spec.seconds = 1.5;
        spec.format = c.format;
        const std::string path =
            test::makeTone(dir, "tone" + std::to_string(layout.channels), spec);
        ASSERT_FALSE(path.empty());

        MediaError error;
        auto d = AudioDecoder::openFile(path, &error);
        ASSERT_TRUE(d) << error.message;
        EXPECT_EQ(d->channels(), layout.channels);
        EXPECT_EQ(d->bytesPerFrame(), 2 * layout.channels);
        EXPECT_EQ(d->sampleRate(), layout.rate);
        const int64_t expected = int64_t(1.5 * layout.rate);
        EXPECT_NEAR(double(d->lengthFrames()), double(expected), double(c.lengthSlack));
        EXPECT_NEAR(d->durationSeconds(), 1.5, double(c.lengthSlack) / layout.rate);
        EXPECT_EQ(d->position(), 0);

        // Odd block sizes with guard samples after each block.
        std::vector<int16_t> all;
        constexpr int64_t kBlock = 777;
        constexpr int16_t kGuard = 0x5a5a;
        std::vector<int16_t> buf(size_t(kBlock + 8) * size_t(layout.channels), kGuard);
        for (;;) {
            const int64_t n = d->read(buf.data(), kBlock);
            ASSERT_GE(n, 0) << d->lastError().message;
            for (size_t i = size_t(kBlock) * size_t(layout.channels); i < buf.size(); ++i)
                ASSERT_EQ(buf[i], kGuard) << "written past the block";
            if (n == 0) break;
            all.insert(all.end(), buf.begin(), buf.begin() + n * layout.channels);
        }
        const int64_t frames = int64_t(all.size()) / layout.channels;
        EXPECT_NEAR(double(frames), double(expected), double(c.lengthSlack));
        EXPECT_EQ(d->position(), frames);
        EXPECT_EQ(d->read(buf.data(), kBlock), 0) << "reads at the end give nothing";

        const PcmView pcm(all, layout.channels, layout.rate);
        for (int ch = 0; ch < layout.channels; ++ch) {
            const double f = layout.frequencies[size_t(ch)];
            for (double t : {0.25, 0.75, 1.25}) {
                EXPECT_NEAR(test::toneLevelAt(pcm, f, t, 0.1, ch), 0.5, 0.05)
                    << f << " Hz in channel " << ch << " at " << t << " s";
                for (double other : {300.0, 2500.0})
                    EXPECT_LT(test::toneLevelAt(pcm, other, t, 0.1, ch), 0.02);
            }
        }
        // The tone starts at the start (up to the codec's priming).
        EXPECT_LE(test::firstFrameWithTone(pcm, layout.frequencies[0], 0.2, 0, 256, 32),
                  size_t(c.startSlack));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormat,
                         ::testing::Values(FormatCase{AudioFormat::Wav, 0, 0},
                                           FormatCase{AudioFormat::Mp3, 2048, 256},
                                           FormatCase{AudioFormat::Ogg, 256, 256},
                                           FormatCase{AudioFormat::M4a, 2048, 1280}),
                         [](const auto& info) {
                             return std::string(test::audioFormatExtension(info.param.format));
                         });

// Seeking lands on the frame: what follows a seek is what a straight decode has at that frame.
TEST(AudioDecoderSeek, LandsOnTheFrameInEveryFormat) {
    REQUIRE_FFMPEG();
    TempDir dir;
    for (AudioFormat format :
         {AudioFormat::Wav, AudioFormat::Ogg, AudioFormat::Mp3, AudioFormat::M4a}) {
        SCOPED_TRACE(test::audioFormatExtension(format));
        // A rising sweep: every stretch differs from every other, so a wrong landing shows.
        ToneSpec spec;
        spec.format = format;
        spec.frequencies = {200.0};
        spec.sweepTo = 1400.0;
        spec.seconds = 2.0;
        const std::string path = test::makeTone(dir, "sweep", spec);
        ASSERT_FALSE(path.empty());
        auto straight = AudioDecoder::openFile(path);
        ASSERT_TRUE(straight);
        const std::vector<int16_t> all = readAll(*straight);
        const int64_t frames = int64_t(all.size()) / 2;

        auto d = AudioDecoder::openFile(path);
        ASSERT_TRUE(d);
        // Backwards and forwards, across block boundaries, to the last frames.
        for (int64_t target : {int64_t(44100), int64_t(12345), int64_t(0), int64_t(1),
                               int64_t(70001), frames - 300, int64_t(30000)}) {
            SCOPED_TRACE("frame " + std::to_string(target));
            ASSERT_TRUE(d->seekToFrame(target)) << d->lastError().message;
            EXPECT_EQ(d->position(), target);
            std::vector<int16_t> got(2 * 256);
            const int64_t n = d->read(got.data(), 256);
            ASSERT_EQ(n, std::min<int64_t>(256, frames - target));
            // Lossy decoders may differ in the last bits after a seek (a colder start).
            const int tolerance = format == AudioFormat::Wav ? 0 : 100;
            int worst = 0;
            for (int64_t i = 0; i < 2 * n; ++i)
                worst = std::max(worst, std::abs(got[size_t(i)] - all[size_t(2 * target + i)]));
            EXPECT_LE(worst, tolerance);
            EXPECT_EQ(d->position(), target + n);
        }
        // Past the end: nothing more to read.
        ASSERT_TRUE(d->seekToFrame(d->lengthFrames() + 100000));
        std::vector<int16_t> got(2 * 256);
        EXPECT_EQ(d->read(got.data(), 256), 0);
    }
}

// The 3-channel file reports its third channel and keeps each channel's own tone.
TEST(AudioDecoderChannels, ThreeChannelFileIsReportedAndDecodedAsThree) {
    REQUIRE_FFMPEG();
    TempDir dir;
    const std::string path = test::makeThreeChannel(dir, "three");
    ASSERT_FALSE(path.empty());
    auto d = AudioDecoder::openFile(path);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->channels(), 3);
    EXPECT_EQ(d->bytesPerFrame(), 6);
    const std::vector<int16_t> all = readAll(*d);
    EXPECT_EQ(int64_t(all.size()), 3 * d->lengthFrames());
    const PcmView pcm(all, 3, d->sampleRate());
    const double frequencies[] = {440.0, 660.0, 880.0};
    for (int ch = 0; ch < 3; ++ch)
        for (int other = 0; other < 3; ++other)
            EXPECT_NEAR(test::toneLevelAt(pcm, frequencies[other], 0.25, 0.1, ch),
                        ch == other ? 0.5 : 0.0, 0.05)
                << frequencies[other] << " Hz in channel " << ch;
}

// The memory entry decodes what the file entry decodes.
TEST(AudioDecoderMemory, SameBytesSamePcm) {
    REQUIRE_FFMPEG();
    TempDir dir;
    for (AudioFormat format : {AudioFormat::Wav, AudioFormat::Ogg, AudioFormat::Mp3}) {
        SCOPED_TRACE(test::audioFormatExtension(format));
        ToneSpec spec;
        spec.format = format;
        spec.seconds = 0.5;
        const std::string path = test::makeTone(dir, "tone", spec);
        ASSERT_FALSE(path.empty());
        auto fromFile = AudioDecoder::openFile(path);
        MediaError error;
        auto fromMemory = AudioDecoder::openMemory(test::readFile(path), &error);
        ASSERT_TRUE(fromFile);
        ASSERT_TRUE(fromMemory) << error.message;
        EXPECT_EQ(fromMemory->lengthFrames(), fromFile->lengthFrames());
        EXPECT_EQ(readAll(*fromMemory), readAll(*fromFile));
        ASSERT_TRUE(fromMemory->seekToFrame(1000));
        ASSERT_TRUE(fromFile->seekToFrame(1000));
        EXPECT_EQ(readAll(*fromMemory), readAll(*fromFile));
    }
}

// A WAV header with the given rate and channel count and n frames of data.
std::string wavBytes(uint32_t rate, uint16_t channels, uint32_t frames) {
    std::string b;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(char((v >> (8 * i)) & 0xff));
    };
    const uint32_t data = frames * channels * 2;
    b += "RIFF";
    put(36 + data, 4);
    b += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2u, 2);
    put(16, 2);
    b += "data";
    put(data, 4);
    b.append(data, '\0');
    return b;
}

// Files that cannot be played fail to open with a readable reason and FFmpeg's code; a
// truncated file opens and gives fewer frames than it states.
TEST(AudioDecoderErrors, BrokenFilesFailWithAReason) {
    REQUIRE_FFMPEG();
    TempDir dir;
    struct Case {
        std::string name;
        std::string path;
        std::string reason;  // part of the error text
    };
    const std::vector<Case> cases = {
        {"missing", dir.file("missing.ogg"), "No such file"},
        {"empty", test::makeEmpty(dir, "empty"), "empty.wav"},
        {"corrupt ogg", test::makeCorrupt(dir, "corrupt", AudioFormat::Ogg), "corrupt.ogg"},
        {"corrupt m4a", test::makeCorrupt(dir, "corrupt", AudioFormat::M4a), "corrupt.m4a"},
        {"text", dir.write("notes.mp3", "this is not a sound file, only words\n"), "notes.mp3"},
        {"rate 0", dir.write("rate0.wav", wavBytes(0, 2, 100)), "rate0.wav"},
        // The rate sizes every buffer a player makes: refused before anything is decoded.
        {"rate of 2^31 - 1", dir.write("fast.wav", wavBytes(2147483647, 2, 100)),
         "fast.wav: its sample rate, 2147483647 Hz, is above the 384000 Hz a sound may have"},
        {"rate just above the limit", dir.write("above.wav", wavBytes(384001, 1, 100)), "384001 Hz"},
        {"no channels", dir.write("nochannels.wav", wavBytes(44100, 0, 0)), "nochannels.wav"},
        {"playlist", dir.write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n/etc/passwd\n"),
         "list.m3u8: its format (hls) is not played"},
        {"concat list", dir.write("list.txt", "ffconcat version 1.0\nfile '/etc/passwd'\n"),
         "its format (concat) is not played"},
        {"a URL", "http://127.0.0.1:1/a.ogg", "not a local file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaError error;
        auto d = AudioDecoder::openFile(c.path, &error);
        EXPECT_FALSE(d);
        EXPECT_NE(error.code, 0);
        EXPECT_NE(error.message.find(c.reason), std::string::npos) << error.message;
        auto m = AudioDecoder::openMemory(test::fileExists(c.path) ? test::readFile(c.path) : "",
                                          &error);
        EXPECT_FALSE(m);
    }

    // The highest rate allowed still opens.
    auto top = AudioDecoder::openFile(dir.write("top.wav", wavBytes(kMaxSampleRate, 1, 100)));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->sampleRate(), kMaxSampleRate);

    for (AudioFormat format : {AudioFormat::Wav, AudioFormat::Ogg, AudioFormat::Mp3}) {
        SCOPED_TRACE(std::string("truncated ") + test::audioFormatExtension(format));
        const std::string path = test::makeTruncated(dir, "cut", format);
        ASSERT_FALSE(path.empty());
        auto d = AudioDecoder::openFile(path);
        if (!d) continue;  // a container whose index is at the end may not open at all
        const int64_t frames = int64_t(readAll(*d).size()) / d->channels();
        EXPECT_GT(frames, 0);
        EXPECT_LT(frames, 44100 * 3 / 4);
    }
}

long maxResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A few stray bytes stating a huge metadata entry (here a RIFF INFO text of 1.75 GB in a file of
// 60 bytes) are refused without the memory being taken: FFmpeg would zero it first.
TEST(AudioDecoderErrors, HugeStatedSizesAreNotAllocated) {
    std::string bytes = wavBytes(8000, 1, 0);
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xff));
    };
    bytes.resize(36);  // RIFF header and fmt chunk, no data chunk yet
    bytes += "LIST";
    put(0x77000000);
    bytes += "INFOICMT";
    put(0x70000000);
    bytes += "text";
    TempDir dir;
    const std::string path = dir.write("info.wav", bytes);
    const long before = maxResidentKb();
    auto fromMemory = AudioDecoder::openMemory(bytes);
    auto fromFile = AudioDecoder::openFile(path);
    EXPECT_LT(maxResidentKb() - before, 300L * 1024) << "kB taken by opening " << bytes.size()
                                                      << " bytes";
    EXPECT_FALSE(fromMemory);
    EXPECT_FALSE(fromFile);
}

#undef REQUIRE_FFMPEG

}  // namespace
}  // namespace velto::port
