#pragma once
// Video decoding on FFmpeg: opens a file (or bytes in memory) as port/audio's MediaInput does
// (the same containers, local files only, no playlists or URLs, the same cap on one
// allocation), finds its best video stream, decodes frames in presentation order and converts
// each with libswscale to 32-bit pixels in Cairo's byte order (B G R A on little-endian machines,
// opaque). Every picture size is checked against the texture limit and the media input's
// kMaxPictureSide and kMaxPicturePixels before anything is allocated for it. Not thread-safe:
// one thread at a time (the player's decoding thread).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velto::port::media {

// A decoded picture: width x height x 4 bytes, top row first, rows packed.
struct VideoFrame {
    int width = 0;
    int height = 0;
    double time = 0;  // presentation time in seconds from the start of the stream
    std::vector<uint8_t> pixels;
};

class VideoDecoder {
public:
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Null with the reason (which names the file) when the file does not open, has no decodable
    // video stream or its pictures exceed maxSide pixels a side (0: port/gl's texture limit;
    // never more than kMaxPictureSide) or kMaxPicturePixels in all.
    static std::unique_ptr<VideoDecoder> open(const std::string& path, std::string* error, int maxSide = 0);
    // The same over bytes the caller keeps alive for the decoder's life.
    static std::unique_ptr<VideoDecoder> openMemory(const uint8_t* data, size_t size, std::string* error,
                                                    int maxSide = 0);

    int width() const { return width_; }
    int height() const { return height_; }
    // Seconds; 0 when the container states none.
    double duration() const { return duration_; }

    // The next frame; false at the end of the stream or on a decoding error (error() says which).
    bool next(VideoFrame& out);
    // Repositions to the key frame at or before seconds; frames from there on come next.
    bool seek(double seconds);
    const std::string& error() const { return error_; }

private:
    struct Impl;
    explicit VideoDecoder(std::unique_ptr<Impl> impl);
    bool setUp(std::string* error, int maxSide);
    bool sizeAllowed(int width, int height) const;
    bool convert(VideoFrame& out);

    std::unique_ptr<Impl> impl_;
    int width_ = 0;
    int height_ = 0;
    double duration_ = 0;
    int maxSide_ = 0;
    std::string error_;
};

}  // namespace velto::port::media
