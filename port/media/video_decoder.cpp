/*
 * Turns a media file or bytes in memory into packed 32-bit frames with FFmpeg. Opening wraps the
 * input in an Impl and lets setUp choose the stream, fix the size limits and open the codec; a
 * decoder is handed out only if all of that works. After that, next() feeds packets to the codec
 * until a picture comes out and convert() checks, scales and copies it. seek() moves the demuxer
 * and resets the codec, so the following next() carries on from the new place.
 */
#include "port/media/video_decoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "port/audio/media_input.h"
#include "port/gl/display.h"

namespace velto::port::media {

struct VideoDecoder::Impl {
    // The file or bytes, opened as every media input is (its formats, local files only, the
    // allocation cap), with its streams probed.
    std::unique_ptr<MediaInput> input;
    AVFormatContext* format = nullptr;  // input's
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // What the scaler writes into: rows aligned and padded as its vector code expects (it may
    // store past the last pixel of a row), copied out packed.
    uint8_t* scratch[4] = {nullptr, nullptr, nullptr, nullptr};
    int scratchStride[4] = {0, 0, 0, 0};
    int scratchWidth = 0, scratchHeight = 0;
    int stream = -1;
    bool drained = false;  // the demuxer ran out and the decoder was told so

    // This body runs before the members are destroyed, so the codec goes while input and its
    // format context still exist. The FFmpeg calls accept null, so an Impl left half built by a
    // failed setUp is released the same way.
    ~Impl() {
        av_freep(&scratch[0]);
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // input closes the format context.
    }
};

VideoDecoder::VideoDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::open(const std::string& path, std::string* error, int maxSide) {
    MediaError why;
    auto input = MediaInput::openFile(path, &why);
    if (!input) {
        if (error) *error = why.message;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->input = std::move(input);
    std::unique_ptr<VideoDecoder> decoder(new VideoDecoder(std::move(impl)));
    if (!decoder->setUp(error, maxSide)) return nullptr;
    return decoder;
}

std::unique_ptr<VideoDecoder> VideoDecoder::openMemory(const uint8_t* data, size_t size, std::string* error,
                                                       int maxSide) {
    MediaError why;
    // A null pointer becomes an empty view whatever size says, since a view of null with a length
    // would be invalid.
    auto input = MediaInput::openMemory(
        std::string_view(reinterpret_cast<const char*>(data), data ? size : 0), "memory", &why);
    if (!input) {
        if (error) *error = why.message;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->input = std::move(input);
    std::unique_ptr<VideoDecoder> decoder(new VideoDecoder(std::move(impl)));
    if (!decoder->setUp(error, maxSide)) return nullptr;
    return decoder;
}

bool VideoDecoder::setUp(std::string* error, int maxSide) {
    Impl& d = *impl_;
    d.format = d.input->format();
    const std::string& name = d.input->name();
    auto fail = [&](const std::string& why) {
        if (error) *error = name + ": " + why;
        return false;
    };
    // The limit is the caller's, else the texture size, else kMaxPictureSide, and is capped at
    // kMaxPictureSide in each case. It must be settled before sizeAllowed is called below: with
    // maxSide_ still 0, every picture would be refused.
    maxSide_ = maxSide > 0 ? maxSide : gl::maxTextureSize();
    if (maxSide_ <= 0) maxSide_ = kMaxPictureSide;
    maxSide_ = std::min(maxSide_, kMaxPictureSide);
    const AVCodec* codec = nullptr;
    d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d.stream < 0) return fail("no video stream");
    if (!codec) return fail("no decoder for its video");
    const AVCodecParameters* par = d.format->streams[d.stream]->codecpar;
    // The stated size decides before anything is allocated for pictures.
    if (par->width <= 0 || par->height <= 0) return fail("its pictures have no size");
    if (!sizeAllowed(par->width, par->height))
        return fail(pictureTooLarge(par->width, par->height, maxSide_));
    d.codec = avcodec_alloc_context3(codec);
    if (!d.codec || avcodec_parameters_to_context(d.codec, par) < 0) return fail("no decoder for its video");
    d.codec->thread_count = 1;
    // The decoder's own picture buffers obey the limit too (a stream may grow midway).
    d.codec->max_pixels = std::min(int64_t(maxSide_) * int64_t(maxSide_), kMaxPicturePixels);
    if (const int rc = avcodec_open2(d.codec, codec, nullptr); rc < 0)
        return fail("cannot open its decoder: " + mediaErrorText(rc));
    // Only the picture is read here.
    for (unsigned i = 0; i < d.format->nb_streams; ++i)
        if (int(i) != d.stream) d.format->streams[i]->discard = AVDISCARD_ALL;
    d.frame = av_frame_alloc();
    d.packet = av_packet_alloc();
    if (!d.frame || !d.packet) return fail("out of memory");
    width_ = par->width;
    height_ = par->height;
    // The stream's duration counts in its own time base, the container's fallback in AV_TIME_BASE
    // units. A stream duration of 900000 at 1/90000 gives 10 seconds.
    const AVStream* stream = d.format->streams[d.stream];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration_ = double(stream->duration) * av_q2d(stream->time_base);
    else if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0)
        duration_ = double(d.format->duration) / AV_TIME_BASE;
    // The negated comparison also catches NaN, which fails every ordering test; such values are
    // reported as 0, like an unknown duration.
    if (!(duration_ >= 0) || duration_ > 1e9) duration_ = 0;
    return true;
}

bool VideoDecoder::sizeAllowed(int width, int height) const {
    // The area is multiplied in 64 bits because two sides can overflow an int: 50000 x 50000 is
    // 2500000000.
    return width > 0 && height > 0 && width <= maxSide_ && height <= maxSide_ &&
           int64_t(width) * int64_t(height) <= kMaxPicturePixels;
}

// Works on the picture next() left in d.frame. out is written only after the last step that can
// fail, so a failure leaves it as it was, with the reason in error_.
bool VideoDecoder::convert(VideoFrame& out) {
    Impl& d = *impl_;
    const AVFrame* f = d.frame;
    // Each picture's own size is checked: a stream may change size midway.
    if (!sizeAllowed(f->width, f->height)) {
        error_ = impl_->input->name() + ": a picture of " + std::to_string(f->width) + " x " +
                 std::to_string(f->height) + " is larger than a video may be";
        return false;
    }
    // The same scaler comes back while size and pixel format hold; otherwise the old one is freed
    // and replaced, so the result must overwrite d.scaler even when it is null.
    d.scaler = sws_getCachedContext(d.scaler, f->width, f->height, AVPixelFormat(f->format), f->width,
                                    f->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d.scaler) {
        error_ = "unsupported pixel format";
        return false;
    }
    if (d.scratchWidth != f->width || d.scratchHeight != f->height) {
        av_freep(&d.scratch[0]);
        // Forgetting the size along with the buffer makes the next picture allocate again if the
        // allocation below fails, instead of scaling into freed memory.
        d.scratchWidth = d.scratchHeight = 0;
        // A row of padding below the picture as well.
        if (av_image_alloc(d.scratch, d.scratchStride, f->width, f->height + 1, AV_PIX_FMT_BGRA, 64) < 0) {
            error_ = "out of memory";
            return false;
        }
        d.scratchWidth = f->width;
        d.scratchHeight = f->height;
    }
    if (sws_scale(d.scaler, f->data, f->linesize, 0, f->height, d.scratch, d.scratchStride) != f->height) {
        error_ = "conversion failed";
        return false;
    }
    const size_t stride = size_t(f->width) * 4;
    out.width = f->width;
    out.height = f->height;
    out.pixels.resize(stride * size_t(f->height));
    // Rows are copied singly because the strides differ: a picture 100 wide needs 400 bytes a row
    // packed, but its 64-byte aligned scratch row takes 448.
    for (int y = 0; y < f->height; ++y)
        std::memcpy(out.pixels.data() + size_t(y) * stride, d.scratch[0] + size_t(y) * size_t(d.scratchStride[0]),
                    stride);
    const AVStream* stream = d.format->streams[d.stream];
    int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = f->pts;
    double t = pts == AV_NOPTS_VALUE ? 0 : double(pts) * av_q2d(stream->time_base);
    // Times count from the stream's start: a timestamp of 99000 with a start of 90000 at 1/90000
    // gives 1.1 - 1.0 = 0.1 seconds. A negative result becomes 0.
    if (stream->start_time != AV_NOPTS_VALUE) t -= double(stream->start_time) * av_q2d(stream->time_base);
    out.time = t > 0 ? t : 0;
    return true;
}

bool VideoDecoder::next(VideoFrame& out) {
    Impl& d = *impl_;
    // Cleared on each call, so false with an empty error_ means no more frames, and false with
    // text means a failure.
    error_.clear();
    for (;;) {
        // Output is asked for before input, since one packet may yield several frames and another
        // none yet.
        const int got = avcodec_receive_frame(d.codec, d.frame);
        if (got == 0) {
            const bool ok = convert(out);
            av_frame_unref(d.frame);
            return ok;
        }
        if (got == AVERROR_EOF) return false;
        if (got != AVERROR(EAGAIN)) {
            error_ = "decoding failed";
            return false;
        }
        if (d.drained) return false;
        // The decoder wants input: the next packet of our stream, or the end.
        for (;;) {
            const int read = av_read_frame(d.format, d.packet);
            if (read < 0) {
                d.drained = true;
                // The null packet starts draining: the codec may still hold frames delayed for
                // reordering, and the outer loop collects them until AVERROR_EOF.
                avcodec_send_packet(d.codec, nullptr);
                break;
            }
            if (d.packet->stream_index != d.stream) {
                av_packet_unref(d.packet);
                continue;
            }
            const int sent = avcodec_send_packet(d.codec, d.packet);
            av_packet_unref(d.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                error_ = "decoding failed";
                return false;
            }
            break;
        }
    }
}

bool VideoDecoder::seek(double seconds) {
    Impl& d = *impl_;
    const AVStream* stream = d.format->streams[d.stream];
    const double base = av_q2d(stream->time_base);
    if (!(base > 0)) return false;
    // Undoes the shift made in convert: 2 seconds at 1/90000 with a start of 90000 seeks to
    // 270000. Negative requests count as 0.
    int64_t ts = int64_t(std::max(0.0, seconds) / base);
    if (stream->start_time != AV_NOPTS_VALUE) ts += stream->start_time;
    if (av_seek_frame(d.format, d.stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(d.format, d.stream, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    // What the codec buffered from the old position would otherwise mix with the new packets.
    // Clearing drained lets next() read again after the end was reached; a failed seek returns
    // before touching either.
    avcodec_flush_buffers(d.codec);
    d.drained = false;
    return true;
}

}  // namespace velto::port::media
