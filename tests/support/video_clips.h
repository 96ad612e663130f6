#pragma once
// Video clips for the media tests, made at test time by the `ffmpeg` command line: a clip of
// coloured segments one after another (H.264 in MP4, with a tone on an AAC track), and a broken
// one. Tests that use them start with VELTO_REQUIRE_TOOL(velto::test::haveFfmpeg(), ...)
// (audio_fixtures.h).
#include <cstdint>
#include <string>
#include <vector>

namespace velto::test {

struct ColourSegment {
    uint32_t rgb;    // 0xRRGGBB
    double seconds;
};

// Writes path: the segments in order at width x height, 25 frames a second, a key frame every
// half second, with a 440 Hz tone (toneHz 0: no sound track). False (with ffmpeg's words in
// *error) when ffmpeg fails.
bool makeColourClip(const std::string& path, const std::vector<ColourSegment>& segments, int width, int height,
                    double toneHz = 440, std::string* error = nullptr);

// The first bytes of a valid clip followed by noise.
bool makeCorruptClip(const std::string& path, std::string* error = nullptr);

// A committed clip of one red picture of 8192 x 8192 (H.264 in MP4, 14 KB): larger than any
// video may be. Encoding it takes ffmpeg seconds, so it is not made at test time.
std::string hugeClipPath();

// A playlist (HLS) in dir naming clip, a local file, as its one segment; returns its path.
std::string writePlaylist(const std::string& dir, const std::string& clip);

// How close two colours are: the largest difference of a channel.
int colourDistance(uint32_t a, uint32_t b);

}  // namespace velto::test
