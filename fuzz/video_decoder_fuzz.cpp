// Video file bytes opened by the decoder (container probing, stream choice, size check),
// decoded frame by frame with a seek back to the start: no crash, every frame within the size
// limit and exactly as large as its sides say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include "port/media/video_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto::port::media;
    av_log_set_level(AV_LOG_QUIET);
    constexpr int kMaxSide = 256;
    auto decoder = VideoDecoder::openMemory(data, size, nullptr, kMaxSide);
    if (!decoder) return 0;
    if (decoder->width() <= 0 || decoder->width() > kMaxSide || decoder->height() <= 0 ||
        decoder->height() > kMaxSide)
        std::abort();
    VideoFrame frame;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 16 && decoder->next(frame); ++i) {
            if (frame.width <= 0 || frame.width > kMaxSide || frame.height <= 0 || frame.height > kMaxSide)
                std::abort();
            if (frame.pixels.size() != size_t(frame.width) * size_t(frame.height) * 4) std::abort();
        }
        if (!decoder->seek(0)) break;
    }
    return 0;
}
