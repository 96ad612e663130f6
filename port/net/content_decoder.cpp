#include "port/net/content_decoder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velto::port::net_detail {

namespace {

std::string lowerTrimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    const size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    text = text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The two bytes a zlib stream begins with (RFC 1950): deflate with a window of at most 32 KiB,
// and a check that makes them a multiple of 31. Anything else is taken as raw deflate, which
// many servers send under "deflate".
bool isZlibHeader(unsigned char cmf, unsigned char flg) {
    return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && ((unsigned(cmf) << 8) | flg) % 31 == 0;
}

constexpr unsigned char kGzipMagic = 0x1f;

std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

struct ContentDecoder::Stage {
    enum class Kind { Gzip, Deflate, Brotli, Zstd };
    explicit Stage(Kind k) : kind(k), out(kPiece) {}
    ~Stage() {
        if (initialised && (kind == Kind::Gzip || kind == Kind::Deflate)) inflateEnd(&z);
        if (brotli) BrotliDecoderDestroyInstance(brotli);
        if (zstd) ZSTD_freeDCtx(zstd);
    }
    const char* name() const {
        switch (kind) {
            case Kind::Gzip: return "gzip";
            case Kind::Deflate: return "deflate";
            case Kind::Brotli: return "br";
            case Kind::Zstd: return "zstd";
        }
        return "";
    }

    Kind kind;
    z_stream z{};
    BrotliDecoderState* brotli = nullptr;
    ZSTD_DCtx* zstd = nullptr;
    bool initialised = false;
    bool began = false;     // a byte of this stream arrived
    bool ended = false;     // the stream (its last gzip member or zstd frame so far) reached its end
    bool ignoring = false;  // bytes after the end that begin no further member: not ours
    bool frameStart = true; // zstd: the next byte begins a frame
    // deflate: its first two bytes, until its wrapper is known; zstd: a frame's magic number
    std::string head;
    std::vector<char> out;
};

ContentDecoder::ContentDecoder() = default;
ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::start(const std::vector<std::string>& contentEncodings, uint64_t bound) {
    stages_.clear();
    error_.clear();
    received_ = 0;
    bound_ = bound;
    produced_ = passedOn_ = 0;
    pastBound_ = false;
    std::vector<Stage::Kind> applied;
    for (const std::string& value : contentEncodings) {
        size_t from = 0;
        while (from <= value.size()) {
            const size_t comma = std::min(value.find(',', from), value.size());
            const std::string coding = lowerTrimmed(std::string_view(value).substr(from, comma - from));
            from = comma + 1;
            if (coding.empty() || coding == "identity" || coding == "none") continue;
            if (coding == "gzip" || coding == "x-gzip") {
                applied.push_back(Stage::Kind::Gzip);
            } else if (coding == "deflate") {
                applied.push_back(Stage::Kind::Deflate);
            } else if (coding == "br") {
                applied.push_back(Stage::Kind::Brotli);
            } else if (coding == "zstd") {
                applied.push_back(Stage::Kind::Zstd);
            } else {
                error_ = "the body's coding \"" + coding.substr(0, 64) + "\" is not one this client can undo";
                return false;
            }
            if (applied.size() > kMaxCodings) {
                error_ = "the body is coded more than " + std::to_string(kMaxCodings) + " times";
                return false;
            }
        }
    }
    for (auto it = applied.rbegin(); it != applied.rend(); ++it) stages_.push_back(std::make_unique<Stage>(*it));
    return true;
}

bool ContentDecoder::feed(const char* data, size_t size, const Sink& sink) {
    if (!error_.empty()) return false;
    received_ += int64_t(size);
    if (stages_.empty()) return size == 0 || sink(data, size);
    // What arrives counts too: blocks that decode to nothing (empty deflate blocks or gzip
    // members, zstd frames, brotli metadata) produce nothing for the bound to count, for ever.
    if (bound_ != kNoBound) {
        const uint64_t slack = bound_ / 256 * kBoundSlackPer256 + kBoundSlackBase;
        if (uint64_t(received_) > bound_ + slack) {
            pastBound_ = true;
            error_ = "the body's coded bytes pass its bound of " + std::to_string(bound_) + " bytes";
            return false;
        }
    }
    // With a bound, it alone decides what a feed may make; without one, a feed's own limit.
    feedLimit_ = bound_ != kNoBound ? kNoBound : std::max<uint64_t>(kMaxFeedOutput, uint64_t(size) * kMaxRatio);
    feedProduced_ = 0;
    feedSize_ = size;
    return feedStage(0, data, size, sink);
}

bool ContentDecoder::emit(size_t index, const char* data, size_t size, const Sink& sink) {
    produced_ += size;
    feedProduced_ += size;
    const bool last = index + 1 == stages_.size();
    if (!last) passedOn_ += size;
    if (bound_ != kNoBound && produced_ > bound_) {
        pastBound_ = true;
        error_ = "the body's codings produce more than its bound of " + std::to_string(bound_) + " bytes";
        return false;
    }
    if (passedOn_ > kMaxPassedOn) {
        error_ = "the body's outer codings produce more than " + mib(kMaxPassedOn) +
                 " for the ones inside them";
        return false;
    }
    if (feedProduced_ > feedLimit_) {
        error_ = "the body's " + std::to_string(feedSize_) + " bytes decode to more than " + mib(feedLimit_) +
                 " at once";
        return false;
    }
    return last ? sink(data, size) : feedStage(index + 1, data, size, sink);
}

bool ContentDecoder::afterEnd(size_t index) {
    Stage& s = *stages_[index];
    if (index == 0) {
        s.ignoring = true;
        return true;
    }
    // Whatever an outer stage produced past an inner stream's end cost its decoding and could
    // only be dropped: the body is no coding of anything.
    error_ = std::string("the body's ") + s.name() + " stream inside " + stages_[index - 1]->name() +
             " is followed by bytes that are not " + s.name();
    return false;
}

bool ContentDecoder::feedStage(size_t index, const char* data, size_t size, const Sink& sink) {
    Stage& s = *stages_[index];
    if (size == 0 || s.ignoring) return true;
    s.began = true;
    switch (s.kind) {
        case Stage::Kind::Brotli: return brotliStage(index, data, size, sink);
        case Stage::Kind::Zstd: return zstdStage(index, data, size, sink);
        case Stage::Kind::Gzip:
        case Stage::Kind::Deflate: break;
    }
    if (!s.initialised) {
        if (s.kind == Stage::Kind::Deflate) {
            // The wrapper is known from the first two bytes, which may come one at a time.
            const size_t take = std::min(size, 2 - s.head.size());
            s.head.append(data, take);
            data += take;
            size -= take;
            if (s.head.size() < 2) return true;
        }
        int windowBits = 16 + MAX_WBITS;  // gzip, its trailer's CRC and length checked
        if (s.kind == Stage::Kind::Deflate) {
            const bool zlib = isZlibHeader(static_cast<unsigned char>(s.head[0]), static_cast<unsigned char>(s.head[1]));
            windowBits = zlib ? MAX_WBITS : -MAX_WBITS;
        }
        if (inflateInit2(&s.z, windowBits) != Z_OK) {
            error_ = "no memory to undo the body's coding";
            return false;
        }
        s.initialised = true;
        if (s.kind == Stage::Kind::Deflate) {
            const std::string head = std::move(s.head);
            s.head.clear();
            if (!inflateStage(index, head.data(), head.size(), sink)) return false;
        }
    }
    return inflateStage(index, data, size, sink);
}

bool ContentDecoder::inflateStage(size_t index, const char* data, size_t size, const Sink& sink) {
    Stage& s = *stages_[index];
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    s.z.avail_in = static_cast<uInt>(size);
    bool outputFull = false;  // zlib may hold more output than the last call had room for
    while (s.z.avail_in > 0 || outputFull) {
        if (s.ignoring) return true;
        if (s.ended) {
            if (s.z.avail_in == 0) return true;
            // gzip allows members one after another; anything else after the end is not ours.
            if (s.kind == Stage::Kind::Gzip && *s.z.next_in == kGzipMagic) {
                inflateReset(&s.z);
                s.ended = false;
            } else {
                return afterEnd(index);
            }
        }
        s.z.next_out = reinterpret_cast<Bytef*>(s.out.data());
        s.z.avail_out = static_cast<uInt>(s.out.size());
        const int r = inflate(&s.z, Z_NO_FLUSH);
        const size_t produced = s.out.size() - s.z.avail_out;
        outputFull = s.z.avail_out == 0;
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
            error_ = std::string("the body is not what its coding says: ") +
                     (s.z.msg ? s.z.msg : "zlib error " + std::to_string(r));
            return false;
        }
        // The stage's own state is settled before its output goes on: the next stage may fail
        // the body, and nothing here is looked at again.
        if (r == Z_STREAM_END) {
            s.ended = true;
            outputFull = false;
        }
        if (produced > 0 && !emit(index, s.out.data(), produced, sink)) return false;
        if (r == Z_BUF_ERROR && produced == 0) return true;  // nothing more until more input
    }
    return true;
}

bool ContentDecoder::brotliStage(size_t index, const char* data, size_t size, const Sink& sink) {
    Stage& s = *stages_[index];
    if (s.ended) return afterEnd(index);
    if (!s.brotli) {
        // The decoder's default window is the standard one (at most 16 MiB); the large-window
        // variant, up to 1 GiB, is not HTTP's "br" and stays off.
        s.brotli = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        if (!s.brotli) {
            error_ = "no memory to undo the body's coding";
            return false;
        }
    }
    const uint8_t* in = reinterpret_cast<const uint8_t*>(data);
    size_t available = size;
    for (;;) {
        uint8_t* out = reinterpret_cast<uint8_t*>(s.out.data());
        size_t room = s.out.size();
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(s.brotli, &available, &in, &room, &out, nullptr);
        const size_t produced = s.out.size() - room;
        if (r == BROTLI_DECODER_RESULT_ERROR) {
            error_ = std::string("the body is not what its coding says: brotli ") +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(s.brotli));
            return false;
        }
        if (r == BROTLI_DECODER_RESULT_SUCCESS) s.ended = true;
        if (produced > 0 && !emit(index, s.out.data(), produced, sink)) return false;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return available == 0 || afterEnd(index);
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return true;  // everything taken
        // NEEDS_MORE_OUTPUT: the piece was full, more is waiting.
        if (produced == 0) {
            error_ = "the body's brotli stream makes no progress";
            return false;
        }
    }
}

bool ContentDecoder::zstdStage(size_t index, const char* data, size_t size, const Sink& sink) {
    Stage& s = *stages_[index];
    if (!s.zstd) {
        s.zstd = ZSTD_createDCtx();
        if (!s.zstd || ZSTD_isError(ZSTD_DCtx_setParameter(s.zstd, ZSTD_d_windowLogMax, kZstdWindowLogMax))) {
            error_ = "no memory to undo the body's coding";
            return false;
        }
    }
    // Frames follow one another (skippable ones too). Each must begin with the magic number of
    // the format's frames: the library would also take the frames of its pre-release formats,
    // whose decoders are none of HTTP's "zstd".
    const auto decompress = [&](const char*& from, size_t& left) {
        bool outputFull = false;
        while (left > 0 || outputFull) {
            ZSTD_inBuffer in{from, left, 0};
            ZSTD_outBuffer out{s.out.data(), s.out.size(), 0};
            const size_t r = ZSTD_decompressStream(s.zstd, &out, &in);
            if (ZSTD_isError(r)) {
                error_ = std::string("the body is not what its coding says: zstd ") + ZSTD_getErrorName(r);
                return false;
            }
            from += in.pos;
            left -= in.pos;
            // 0: the frame decoded and flushed whole, and the decoder stops there (a call with
            // no input would begin the next); otherwise a full piece may have more behind it.
            if (r == 0) {
                s.ended = true;
                s.frameStart = true;
            }
            outputFull = r != 0 && out.pos == out.size;
            if (out.pos > 0 && !emit(index, s.out.data(), out.pos, sink)) return false;
            if (r == 0) return true;
            if (out.pos == 0 && in.pos == 0 && left > 0) {
                error_ = "the body's zstd stream makes no progress";
                return false;
            }
        }
        return true;
    };
    while (size > 0) {
        if (s.frameStart) {
            s.ended = false;
            const size_t take = std::min(size, 4 - s.head.size());
            s.head.append(data, take);
            data += take;
            size -= take;
            if (s.head.size() < 4) return true;
            const uint32_t magic = uint32_t(uint8_t(s.head[0])) | uint32_t(uint8_t(s.head[1])) << 8 |
                                   uint32_t(uint8_t(s.head[2])) << 16 | uint32_t(uint8_t(s.head[3])) << 24;
            if (magic != ZSTD_MAGICNUMBER && (magic & ZSTD_MAGIC_SKIPPABLE_MASK) != ZSTD_MAGIC_SKIPPABLE_START) {
                error_ = "the body is not what its coding says: no zstd frame begins where one must";
                return false;
            }
            s.frameStart = false;
            const std::string head = std::move(s.head);
            s.head.clear();
            const char* from = head.data();
            size_t left = head.size();
            if (!decompress(from, left)) return false;
        }
        if (!decompress(data, size)) return false;
    }
    return true;
}

bool ContentDecoder::complete() const {
    return std::all_of(stages_.begin(), stages_.end(),
                       [](const std::unique_ptr<Stage>& s) { return !s->began || s->ended || s->ignoring; });
}

}  // namespace velto::port::net_detail
