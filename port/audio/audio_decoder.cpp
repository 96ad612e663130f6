#include "port/audio/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace velto::port {

namespace {

// The most PCM one decoded frame may turn into: a block of 65,535 samples (FLAC's largest) in
// 16 channels, resampled fourfold, fits. A frame whose stated rate is far below the stream's
// would otherwise ask the resampler for gigabytes.
constexpr int64_t kMaxConvertedFrameBytes = int64_t(16) << 20;

int64_t toFrames(int64_t ts, AVRational timeBase, int rate) {
    return av_rescale_q(ts, timeBase, AVRational{1, rate});
}

}  // namespace

struct AudioDecoder::Impl {
    std::unique_ptr<MediaInput> input;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* swr = nullptr;
    // What swr was set up for (the decoder may change its output mid-stream).
    int swrInRate = 0;
    int swrInFormat = -1;
    AVChannelLayout swrInLayout{};

    int channels = 0;
    int rate = 0;
    AVChannelLayout outLayout{};
    int64_t length = 0;
    int64_t firstPts = AV_NOPTS_VALUE;  // of the first sample, in the stream's time base

    std::vector<int16_t> pending;  // converted samples not yet handed out
    size_t pendingOffset = 0;      // in samples
    int64_t position = 0;          // frame of the next sample handed out
    // After a seek: frames before this one are dropped; the next decoded frame's time sets the
    // position.
    int64_t seekTarget = -1;
    bool demuxEnded = false;  // the flush packet has been sent
    bool codecEnded = false;  // the decoder has given its last frame
    bool decodedAny = false;
    MediaError lastError;
    MediaError lastDecodeError;  // of a skipped bad packet

    ~Impl() {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        av_channel_layout_uninit(&swrInLayout);
        av_channel_layout_uninit(&outLayout);
    }

    void fail(long code, std::string message) {
        lastError.code = code;
        lastError.message = input->name() + ": " + std::move(message);
    }

    int64_t preroll() const {
        const AVCodecDescriptor* desc = avcodec_descriptor_get(codec->codec_id);
        if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && !(desc->props & AV_CODEC_PROP_LOSSY))
            return 0;
        const int64_t stated =
            stream->codecpar->seek_preroll > 0 ? stream->codecpar->seek_preroll : 0;
        return std::max<int64_t>(stated, rate / 10);
    }

    size_t pendingFrames() const { return (pending.size() - pendingOffset) / size_t(channels); }

    bool setUpResampler(const AVFrame& f) {
        AVChannelLayout inLayout{};
        if (f.ch_layout.nb_channels == channels &&
            (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
             outLayout.order == AV_CHANNEL_ORDER_UNSPEC))
            av_channel_layout_copy(&inLayout, &outLayout);  // channel for channel
        else if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, f.ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &f.ch_layout);
        if (swr && swrInRate == f.sample_rate && swrInFormat == f.format &&
            av_channel_layout_compare(&swrInLayout, &inLayout) == 0) {
            av_channel_layout_uninit(&inLayout);
            return true;
        }
        swr_free(&swr);
        int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                     AVSampleFormat(f.format), f.sample_rate, 0, nullptr);
        if (rc >= 0) rc = swr_init(swr);
        av_channel_layout_uninit(&swrInLayout);
        swrInLayout = inLayout;
        swrInRate = f.sample_rate;
        swrInFormat = f.format;
        if (rc < 0) {
            swr_free(&swr);
            fail(rc, "cannot convert the decoded sound: " + mediaErrorText(rc));
            return false;
        }
        return true;
    }

    // Converts frame into pending, dropping what lies before a seek's target.
    bool takeFrame(const AVFrame& f) {
        if (f.nb_samples <= 0 || f.sample_rate <= 0 || f.ch_layout.nb_channels <= 0) return true;
        if (f.sample_rate > kMaxSampleRate) {
            fail(-1, "a frame's sample rate, " + std::to_string(f.sample_rate) + " Hz, is above the " +
                         std::to_string(kMaxSampleRate) + " Hz a sound may have");
            return false;
        }
        if (!setUpResampler(f)) return false;
        const int outMax = swr_get_out_samples(swr, f.nb_samples);
        if (outMax < 0) return true;
        if (int64_t(outMax) * channels * 2 > kMaxConvertedFrameBytes) {
            fail(-1, "a frame of " + std::to_string(f.nb_samples) + " samples at " +
                         std::to_string(f.sample_rate) + " Hz would make " + std::to_string(outMax) +
                         " frames at the stream's " + std::to_string(rate) + " Hz");
            return false;
        }
        const size_t base = pending.size();
        pending.resize(base + size_t(outMax) * size_t(channels));
        auto* out = reinterpret_cast<uint8_t*>(pending.data() + base);
        const int produced = swr_convert(swr, &out, outMax,
                                         const_cast<const uint8_t**>(f.extended_data),
                                         f.nb_samples);
        pending.resize(base + size_t(std::max(produced, 0)) * size_t(channels));
        decodedAny = true;
        const int64_t pts = f.best_effort_timestamp;
        if (firstPts == AV_NOPTS_VALUE) firstPts = pts == AV_NOPTS_VALUE ? 0 : pts;
        if (seekTarget >= 0) {
            // Only pending's new part can hold frames before the target (it was empty at the seek).
            int64_t start = position;
            if (pts != AV_NOPTS_VALUE) start = toFrames(pts - firstPts, stream->time_base, rate);
            position = start;
            const int64_t drop = std::clamp<int64_t>(seekTarget - start, 0,
                                                     int64_t(pendingFrames()));
            pendingOffset += size_t(drop) * size_t(channels);
            position += drop;
            if (position >= seekTarget || pendingFrames() > 0) seekTarget = -1;
        }
        return true;
    }

    // Decodes until something is pending or the stream ends. False on an error that stops
    // decoding (lastError set); true with nothing pending at the end.
    bool decodeMore() {
        while (pendingFrames() == 0 && !codecEnded) {
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) {
                const bool ok = takeFrame(*frame);
                av_frame_unref(frame);
                if (!ok) return false;
                continue;
            }
            if (rc == AVERROR_EOF) {
                codecEnded = true;
                break;
            }
            if (rc != AVERROR(EAGAIN)) {
                // A frame the decoder could not make; the next packet may be good.
                lastDecodeError = {rc, mediaErrorText(rc)};
            }
            if (demuxEnded) {
                codecEnded = true;
                break;
            }
            rc = av_read_frame(input->format(), packet);
            if (rc == AVERROR_EOF || (rc == AVERROR(EIO) && avio_feof(input->format()->pb))) {
                demuxEnded = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (rc < 0) {
                fail(rc, "cannot read: " + mediaErrorText(rc));
                return false;
            }
            if (packet->stream_index == stream->index) {
                rc = avcodec_send_packet(codec, packet);
                if (rc < 0 && rc != AVERROR(EAGAIN)) lastDecodeError = {rc, mediaErrorText(rc)};
            }
            av_packet_unref(packet);
        }
        if (pendingFrames() == 0 && codecEnded && swr && swrInRate != rate) {
            // What the resampler still holds.
            const int outMax = swr_get_out_samples(swr, 0);
            if (outMax > 0) {
                pending.resize(size_t(outMax) * size_t(channels));
                pendingOffset = 0;
                auto* out = reinterpret_cast<uint8_t*>(pending.data());
                const int produced = swr_convert(swr, &out, outMax, nullptr, 0);
                pending.resize(size_t(std::max(produced, 0)) * size_t(channels));
            }
        }
        return true;
    }
};

AudioDecoder::AudioDecoder() : impl_(std::make_unique<Impl>()) {}
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::openFile(const std::string& path, MediaError* error) {
    return open(MediaInput::openFile(path, error), error);
}

std::unique_ptr<AudioDecoder> AudioDecoder::openMemory(std::string_view bytes, MediaError* error) {
    return open(MediaInput::openMemory(bytes, "memory", error), error);
}

std::unique_ptr<AudioDecoder> AudioDecoder::open(std::unique_ptr<MediaInput> input,
                                                 MediaError* error) {
    if (!input) return nullptr;
    auto fail = [&](long code, std::string message) -> std::unique_ptr<AudioDecoder> {
        if (error) {
            error->code = code;
            error->message = input->name() + ": " + std::move(message);
        }
        return nullptr;
    };
    AVFormatContext* format = input->format();
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) return fail(index, "no audio stream");
    if (index < 0 || !codec) return fail(index < 0 ? index : -1, "no decoder for its audio");
    AVStream* stream = format->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    if (par->sample_rate <= 0) return fail(-1, "its sample rate is 0");
    if (par->sample_rate > kMaxSampleRate)
        return fail(-1, "its sample rate, " + std::to_string(par->sample_rate) + " Hz, is above the " +
                            std::to_string(kMaxSampleRate) + " Hz a sound may have");
    const int channels = par->ch_layout.nb_channels;
    if (channels <= 0) return fail(-1, "it has no channels");
    if (channels > kMaxAudioChannels)
        return fail(-1, "it has " + std::to_string(channels) + " channels, more than the " +
                            std::to_string(kMaxAudioChannels) + " a sound may have");

    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder());
    Impl& d = *decoder->impl_;
    d.stream = stream;
    d.channels = channels;
    d.rate = par->sample_rate;
    // The file's own layout (so no channel is mixed into another), or the usual one for its count.
    if (par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        av_channel_layout_copy(&d.outLayout, &par->ch_layout) < 0)
        av_channel_layout_default(&d.outLayout, channels);
    d.codec = avcodec_alloc_context3(codec);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.codec || !d.packet || !d.frame) return fail(AVERROR(ENOMEM), "out of memory");
    int rc = avcodec_parameters_to_context(d.codec, par);
    if (rc >= 0) {
        d.codec->pkt_timebase = stream->time_base;
        rc = avcodec_open2(d.codec, codec, nullptr);
    }
    if (rc < 0) return fail(rc, "cannot open its decoder: " + mediaErrorText(rc));
    // Other streams are skipped by the demuxer.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != index) format->streams[i]->discard = AVDISCARD_ALL;

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        d.length = toFrames(stream->duration, stream->time_base, d.rate);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        d.length = av_rescale(format->duration, d.rate, AV_TIME_BASE);
    d.length = std::max<int64_t>(d.length, 0);

    d.input = std::move(input);
    // The first frame: its time is where frame 0 lies, and a file whose sound cannot be decoded
    // at all fails here rather than on its first read.
    if (!d.decodeMore()) {
        if (error) *error = d.lastError;
        return nullptr;
    }
    if (!d.decodedAny && d.lastDecodeError.code != 0) {
        if (error) {
            error->code = d.lastDecodeError.code;
            error->message = d.input->name() + ": no sound could be decoded: " +
                             d.lastDecodeError.message;
        }
        return nullptr;
    }
    return decoder;
}

int AudioDecoder::channels() const { return impl_->channels; }
int AudioDecoder::sampleRate() const { return impl_->rate; }
int64_t AudioDecoder::lengthFrames() const { return impl_->length; }
double AudioDecoder::durationSeconds() const { return double(impl_->length) / impl_->rate; }
std::string AudioDecoder::codecName() const {
    return impl_->codec && impl_->codec->codec ? impl_->codec->codec->name : "";
}
int64_t AudioDecoder::position() const { return impl_->position; }
const MediaError& AudioDecoder::lastError() const { return impl_->lastError; }

int64_t AudioDecoder::read(int16_t* out, int64_t frames) {
    Impl& d = *impl_;
    if (!out || frames <= 0) return 0;
    int64_t written = 0;
    while (written < frames) {
        if (d.pendingFrames() == 0) {
            d.pending.clear();
            d.pendingOffset = 0;
            if (!d.decodeMore()) return written > 0 ? written : -1;
            if (d.pendingFrames() == 0) break;  // the end
        }
        const int64_t n = std::min<int64_t>(frames - written, int64_t(d.pendingFrames()));
        const size_t samples = size_t(n) * size_t(d.channels);
        std::memcpy(out + size_t(written) * size_t(d.channels), d.pending.data() + d.pendingOffset,
                    samples * sizeof(int16_t));
        d.pendingOffset += samples;
        written += n;
        d.position += n;
    }
    return written;
}

bool AudioDecoder::seekToFrame(int64_t frame) {
    Impl& d = *impl_;
    frame = std::max<int64_t>(frame, 0);
    const int64_t base = d.firstPts == AV_NOPTS_VALUE ? 0 : d.firstPts;
    // Lossy decoders need some sound before the frame to settle (overlapping transforms, the
    // MP3 bit reservoir): decoding starts that much earlier and drops it.
    const int64_t preroll = d.preroll();
    auto seekTo = [&](int64_t target) {
        // Near the start this lies before frame 0, where the codec's priming packets are.
        target -= preroll;
        const int64_t ts = base + av_rescale_q(target, AVRational{1, d.rate}, d.stream->time_base);
        return avformat_seek_file(d.input->format(), d.stream->index, INT64_MIN, ts, ts, 0);
    };
    int rc = seekTo(frame);
    if (rc < 0) rc = av_seek_frame(d.input->format(), d.stream->index, base, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
        d.fail(rc, "cannot seek to frame " + std::to_string(frame) + ": " + mediaErrorText(rc));
        return false;
    }
    avcodec_flush_buffers(d.codec);
    if (d.swr) swr_init(d.swr);  // drops what it buffered
    d.pending.clear();
    d.pendingOffset = 0;
    d.demuxEnded = d.codecEnded = false;
    d.seekTarget = frame;
    d.position = frame;
    // Decode up to the target now, so that position() and the next read agree; a seek that
    // landed after the frame starts again from the beginning.
    if (!d.decodeMore()) return false;
    if (d.seekTarget < 0 && d.position > frame) {
        rc = av_seek_frame(d.input->format(), d.stream->index, base, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) {
            d.fail(rc, "cannot seek to frame " + std::to_string(frame) + ": " +
                           mediaErrorText(rc));
            return false;
        }
        avcodec_flush_buffers(d.codec);
        if (d.swr) swr_init(d.swr);
        d.pending.clear();
        d.pendingOffset = 0;
        d.demuxEnded = d.codecEnded = false;
        d.seekTarget = frame;
        d.position = 0;
        if (!d.decodeMore()) return false;
    }
    if (d.seekTarget >= 0) {
        // The stream ended before the target.
        d.seekTarget = -1;
        d.position = frame;
    }
    return true;
}

}  // namespace velto::port
