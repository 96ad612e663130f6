// Sound and video file bytes from a game's package or the network, opened through the audio
// decoder's memory entry: probed, decoded in odd-sized blocks that must never be written past,
// sought and decoded again; and the same bytes probed for a video stream whose first frames are
// decoded. Work per input is bounded (frames decoded, packets read), FFmpeg itself being
// uninstrumented.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "port/audio/audio_decoder.h"
#include "port/audio/media_input.h"

namespace {

using namespace velto::port;

constexpr int16_t kGuard = 0x7a5b;
constexpr int64_t kMaxFrames = 32768;

void decodeAudio(std::string_view bytes) {
    MediaError error;
    auto d = AudioDecoder::openMemory(bytes, &error);
    if (!d) {
        if (error.message.empty()) std::abort();
        return;
    }
    const int channels = d->channels();
    if (channels < 1 || channels > 64 || d->sampleRate() <= 0 || d->lengthFrames() < 0)
        std::abort();
    std::vector<int16_t> block;
    int64_t total = 0;
    auto readSome = [&](int64_t limit) {
        for (int64_t size = 1; total < limit; size = size * 3 + 1) {
            const int64_t frames = std::min<int64_t>(size % 4097 + 1, limit - total);
            block.assign(size_t(frames + 4) * size_t(channels), kGuard);
            const int64_t n = d->read(block.data(), frames);
            for (size_t i = size_t(frames) * size_t(channels); i < block.size(); ++i)
                if (block[i] != kGuard) std::abort();  // written past the block
            if (n > frames) std::abort();
            if (n <= 0) break;
            total += n;
        }
    };
    readSome(kMaxFrames / 2);
    const int64_t before = d->position();
    if (before < 0) std::abort();
    if (d->seekToFrame(bytes.size() > 0 ? int64_t(uint8_t(bytes.back())) * 97 : 0)) {
        if (d->position() < 0) std::abort();
        readSome(kMaxFrames);
    }
}

void decodeVideo(std::string_view bytes) {
    auto input = MediaInput::openMemory(bytes, "video");
    if (!input) return;
    const int index = input->bestStream(AVMEDIA_TYPE_VIDEO);
    if (index < 0) return;
    AVStream* stream = input->format()->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return;
    // The size a video frame states is checked before anything is decoded.
    const AVCodecParameters* par = stream->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > 4096 || par->height > 4096) return;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (ctx && packet && frame && avcodec_parameters_to_context(ctx, par) >= 0) {
        ctx->max_pixels = int64_t(4096) * 4096;
        ctx->thread_count = 1;
        if (avcodec_open2(ctx, codec, nullptr) >= 0) {
            int frames = 0;
            for (int packets = 0; packets < 64 && frames < 4; ++packets) {
                if (av_read_frame(input->format(), packet) < 0) break;
                if (packet->stream_index == index) avcodec_send_packet(ctx, packet);
                av_packet_unref(packet);
                while (avcodec_receive_frame(ctx, frame) == 0) {
                    if (frame->width <= 0 || frame->height <= 0) std::abort();
                    ++frames;
                    av_frame_unref(frame);
                }
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    decodeAudio(bytes);
    decodeVideo(bytes);
    return 0;
}
