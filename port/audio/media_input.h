#pragma once
// One media file opened by libavformat, from a path or from bytes in memory (an AVIOContext over
// a private copy of them), with its streams probed. The audio decoder stands on it; the video
// player may too. Errors carry FFmpeg's code (a negative AVERROR) and a readable text.
// Only local files and the usual sound and video containers open: formats that name further
// files or URLs inside them (playlists, concat lists, image sequences) and paths that name a URL
// are refused, each with its own reason. Every FFmpeg allocation is capped (a size field of a few
// stray bytes fails at once); a video stream whose stated picture size exceeds kMaxPictureSide
// or kMaxPicturePixels is refused before its streams are probed, and the decoders that probing
// opens make no picture larger than that.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct AVFormatContext;

namespace velto::port {

// The largest picture any stream may have: a game's video is at most 4K (3840 x 2160 or
// 4096 x 2160, standing or lying), so 4096 pixels a side and 4096 x 2304 pixels in all.
inline constexpr int kMaxPictureSide = 4096;
inline constexpr int64_t kMaxPicturePixels = int64_t(4096) * 2304;

struct MediaError {
    long code = 0;         // FFmpeg's error code, or -1 for our own checks
    std::string message;   // "cannot open /x.ogg: No such file or directory"
};

class MediaInput {
public:
    static std::unique_ptr<MediaInput> openFile(const std::string& path, MediaError* error = nullptr);
    // The bytes are copied; name appears in error texts.
    static std::unique_ptr<MediaInput> openMemory(std::string_view bytes,
                                                  std::string_view name = "memory",
                                                  MediaError* error = nullptr);
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    AVFormatContext* format() const { return format_; }
    const std::string& name() const { return name_; }
    // Index of the best stream of the type (AVMEDIA_TYPE_AUDIO / _VIDEO), or -1.
    int bestStream(int mediaType) const;

private:
    MediaInput() = default;
    struct MemorySource;
    AVFormatContext* format_ = nullptr;
    std::unique_ptr<MemorySource> memory_;
    std::string name_;
};

// "its pictures are 8192 x 8192, larger than a video may be (4096 pixels a side, ...)".
std::string pictureTooLarge(int width, int height, int maxSide = kMaxPictureSide);

// "Invalid data found when processing input" for an AVERROR code.
std::string mediaErrorText(int code);

}  // namespace velto::port
