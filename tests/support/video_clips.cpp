/*
 * Makes small media files for tests by composing an ffmpeg command and running it through
 * runToolMakingFile, so that a clip made before comes from the cache. The corrupt clip is derived
 * from a good one, and the other functions supply a path, a playlist and a colour comparison.
 */
#include "tests/support/video_clips.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/audio_fixtures.h"
#include "tests/support/tool_runner.h"

namespace velto::test {

bool makeColourClip(const std::string& path, const std::vector<ColourSegment>& segments, int width, int height,
                    double toneHz, std::string* error) {
    std::ostringstream cmd, filter;
    double total = 0;
    cmd << "ffmpeg -nostdin -v error -y";
    for (const ColourSegment& s : segments) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%06X", unsigned(s.rgb & 0xFFFFFF));
        // Each segment is an input of its own, numbered from 0 in order; the filter below refers
        // to these numbers.
        cmd << " -f lavfi -i color=c=" << colour << ":s=" << width << "x" << height << ":r=25:d=" << s.seconds;
        total += s.seconds;
    }
    for (size_t i = 0; i < segments.size(); ++i) filter << "[" << i << ":v]";
    // Two segments give [0:v][1:v]concat=n=2:v=1:a=0[v].
    filter << "concat=n=" << segments.size() << ":v=1:a=0[v]";
    // The tone must follow the colour inputs, because its mapping below takes segments.size() as
    // its input number.
    if (toneHz > 0) cmd << " -f lavfi -i sine=frequency=" << toneHz << ":duration=" << total;
    cmd << " -filter_complex " << shellQuote(filter.str()) << " -map '[v]'";
    if (toneHz > 0) cmd << " -map " << segments.size() << ":a -c:a aac";
    // A key frame at least every 12 frames is 0.48 s at 25 a second. The path is quoted with
    // shellQuote because the cache looks for that exact form.
    cmd << " -c:v libx264 -pix_fmt yuv420p -g 12 -bf 0 " << shellQuote(path) << " 2>&1";
    int code = -1;
    const std::string out = runToolMakingFile(cmd.str(), path, ffmpegVersion(), &code);
    if (code != 0 && error) *error = out;
    return code == 0;
}

bool makeCorruptClip(const std::string& path, std::string* error) {
    const std::string good = path + ".good.mp4";
    if (!makeColourClip(good, {{0xFF0000, 0.5}}, 32, 32, 0, error)) return false;
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(good.c_str());
    // Keeps at most 64 bytes of the good clip, so the file begins like an MP4 but loses its
    // pictures.
    bytes.resize(std::min<size_t>(bytes.size(), 64));
    uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
        // The fixed seed and the unsigned wrap-around give the same noise on every run.
        x = x * 1103515245u + 12345u;
        bytes.push_back(char(x >> 16));
    }
    std::ofstream(path, std::ios::binary) << bytes;
    return true;
}

std::string hugeClipPath() { return std::string(VELTO_TEST_MEDIA_DIR) + "/huge-8192x8192.mp4"; }

std::string writePlaylist(const std::string& dir, const std::string& clip) {
    const std::string path = dir + "/list.m3u8";
    // The durations are fixed at 3 seconds whatever the clip's length. The temporary stream closes
    // at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3.0,\n"
                                          << clip << "\n#EXT-X-ENDLIST\n";
    return path;
}

int colourDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        // The casts to int keep the difference from wrapping. 0xFF0000 against 0xF00510 differs by
        // 16, 5 and 15, giving 16; the top byte is ignored.
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}

}  // namespace velto::test
