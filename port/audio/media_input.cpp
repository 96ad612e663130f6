#include "port/audio/media_input.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace velto::port {

namespace {

// Containers a game's sound or video comes in. Playlist and list formats (HLS, concat, image
// sequences...) are left out: they open further files or URLs named inside the file.
constexpr const char* kFormatWhitelist =
    "wav,w64,mp3,ogg,mov,mp4,m4a,3gp,3g2,mj2,aac,flac,matroska,webm,caf,aiff,au,avi,mpeg,mpegts,"
    "amr,ac3,eac3,mpegvideo,h264,hevc,m4v,ivf,asf,wv,ape,tta,opus";

// The most one FFmpeg allocation may take: a decoded picture of the largest video a game plays
// (kMaxPicturePixels as 32-bit pixels, 38 MB) fits, while a size field of a few stray bytes (a
// RIFF INFO entry stating 2 GB, say) fails at once instead of zeroing gigabytes.
constexpr size_t kMaxFfmpegAllocation = size_t(64) << 20;

void setUpFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Failures are reported through MediaError; FFmpeg's own lines would only repeat them.
        av_log_set_level(AV_LOG_FATAL);
        av_max_alloc(kMaxFfmpegAllocation);
    });
}

void setError(MediaError* error, long code, std::string message) {
    if (!error) return;
    error->code = code;
    error->message = std::move(message);
}

}  // namespace

std::string pictureTooLarge(int width, int height, int maxSide) {
    return "its pictures are " + std::to_string(width) + " x " + std::to_string(height) +
           ", larger than a video may be (" + std::to_string(maxSide) + " pixels a side, " +
           std::to_string(kMaxPicturePixels) + " pixels in all)";
}

std::string mediaErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0)
        std::snprintf(text, sizeof text, "error %d", code);
    return text;
}

struct MediaInput::MemorySource {
    std::string bytes;
    int64_t offset = 0;
    AVIOContext* io = nullptr;

    ~MemorySource() {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int read(void* opaque, uint8_t* buf, int size) {
        auto* m = static_cast<MemorySource*>(opaque);
        const int64_t left = int64_t(m->bytes.size()) - m->offset;
        if (left <= 0) return AVERROR_EOF;
        const int n = int(std::min<int64_t>(left, size));
        std::memcpy(buf, m->bytes.data() + m->offset, size_t(n));
        m->offset += n;
        return n;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* m = static_cast<MemorySource*>(opaque);
        const int64_t size = int64_t(m->bytes.size());
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return size;
            case SEEK_SET: break;
            case SEEK_CUR: offset += m->offset; break;
            case SEEK_END: offset += size; break;
            default: return AVERROR(EINVAL);
        }
        if (offset < 0 || offset > size) return AVERROR(EINVAL);
        m->offset = offset;
        return offset;
    }
};

namespace {

bool onWhitelist(const char* names) {
    return names && av_match_list(names, kFormatWhitelist, ',') > 0;
}

// "http://host/a.mp4", "concat:a|b", "subfile,,start,...": text a URL opener would take for a
// protocol rather than a file's name.
bool looksLikeUrl(const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    const size_t end = path.find_first_of(":,/");
    if (end == std::string::npos || end < 2 || path[end] == '/') return false;
    for (size_t i = 0; i < end; ++i) {
        const char c = path[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-')
            return false;
    }
    return true;
}

// Why a file that did not open was refused, when its first bytes show a format that is left out
// on purpose (a playlist, a list of files...); empty otherwise.
std::string refusedFormat(std::string head, const std::string& name) {
    if (head.empty()) return {};
    const size_t size = head.size();
    head.append(AVPROBE_PADDING_SIZE, '\0');
    AVProbeData probe{};
    probe.filename = name.c_str();
    probe.buf = reinterpret_cast<unsigned char*>(head.data());
    probe.buf_size = int(size);
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    if (!format || onWhitelist(format->name)) return {};
    return std::string("its format (") + format->name +
           ") is not played: only sound and video files open, no playlists or lists of other files";
}

// Opens with the whitelists and probes the streams; frees the context on failure. head gives
// the input's first bytes, read only to say why an input was refused.
template <typename Head>
bool openAndProbe(AVFormatContext*& format, const std::string& url, const std::string& name,
                  const Head& head, MediaError* error) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        std::string why = rc == AVERROR(ENOENT) && looksLikeUrl(name)
                              ? std::string("not a local file (only files are opened, no URLs)")
                              : refusedFormat(head(), name);
        if (why.empty()) why = mediaErrorText(rc);
        setError(error, rc, "cannot open " + name + ": " + why);
        return false;
    }
    // A picture size the container states is checked before probing decodes anything: the
    // decoders allocate their tables for it before they would refuse its first picture. (A
    // sound file's cover picture is not decoded for playing: it may be of any size.)
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        if (par->width > kMaxPictureSide || par->height > kMaxPictureSide ||
            int64_t(par->width) * par->height > kMaxPicturePixels) {
            setError(error, -1, "cannot open " + name + ": " + pictureTooLarge(par->width, par->height));
            avformat_close_input(&format);
            return false;
        }
    }
    // The decoders that probing opens: one thread, and no picture beyond the limit (for sizes
    // that only the stream's own headers state).
    std::vector<AVDictionary*> streamOptions(format->nb_streams, nullptr);
    for (AVDictionary*& o : streamOptions) {
        av_dict_set(&o, "threads", "1", 0);
        av_dict_set_int(&o, "max_pixels", kMaxPicturePixels, 0);
    }
    rc = avformat_find_stream_info(format, streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary*& o : streamOptions) av_dict_free(&o);
    if (rc < 0) {
        setError(error, rc, "cannot read the streams of " + name + ": " + mediaErrorText(rc));
        avformat_close_input(&format);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<MediaInput> MediaInput::openFile(const std::string& path, MediaError* error) {
    setUpFfmpeg();
    std::unique_ptr<MediaInput> input(new MediaInput());
    input->name_ = path;
    auto head = [&path] {
        std::string bytes(4096, '\0');
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return std::string();
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        return bytes;
    };
    // "file:" keeps a name with a colon from reading as a protocol.
    if (!openAndProbe(input->format_, "file:" + path, path, head, error)) return nullptr;
    return input;
}

std::unique_ptr<MediaInput> MediaInput::openMemory(std::string_view bytes, std::string_view name,
                                                   MediaError* error) {
    setUpFfmpeg();
    std::unique_ptr<MediaInput> input(new MediaInput());
    input->name_ = std::string(name);
    input->memory_ = std::make_unique<MemorySource>();
    MemorySource& m = *input->memory_;
    m.bytes.assign(bytes);
    constexpr int kBufferSize = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer) {
        m.io = avio_alloc_context(buffer, kBufferSize, 0, &m, &MemorySource::read, nullptr,
                                  &MemorySource::seek);
        if (!m.io) av_free(buffer);
    }
    AVFormatContext* format = m.io ? avformat_alloc_context() : nullptr;
    if (!format) {
        setError(error, AVERROR(ENOMEM), "cannot open " + input->name_ + ": out of memory");
        return nullptr;
    }
    format->pb = m.io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    input->format_ = format;
    auto head = [&m] { return m.bytes.substr(0, 4096); };
    if (!openAndProbe(input->format_, "", input->name_, head, error)) {
        input->format_ = nullptr;  // freed by the failed open
        return nullptr;
    }
    return input;
}

MediaInput::~MediaInput() {
    if (format_) avformat_close_input(&format_);
    // memory_ (the AVIOContext) goes after the format context that reads it.
}

int MediaInput::bestStream(int mediaType) const {
    if (!format_) return -1;
    const int index = av_find_best_stream(format_, AVMediaType(mediaType), -1, -1, nullptr, 0);
    return index < 0 ? -1 : index;
}

}  // namespace velto::port
