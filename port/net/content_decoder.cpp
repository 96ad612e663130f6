#include "port/net/content_decoder.h"

#include <zlib.h>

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

}  // namespace

struct ContentDecoder::Stage {
    enum class Kind { Gzip, Deflate };
    explicit Stage(Kind k) : kind(k), out(kPiece) {}
    ~Stage() {
        if (initialised) inflateEnd(&z);
    }

    Kind kind;
    z_stream z{};
    bool initialised = false;
    bool began = false;     // a byte of this stream arrived
    bool ended = false;     // the stream (its last gzip member so far) reached its end
    bool ignoring = false;  // bytes after the end that begin no further member: not ours
    std::string head;       // deflate: its first two bytes, until its wrapper is known
    std::vector<char> out;
};

ContentDecoder::ContentDecoder() = default;
ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::start(const std::vector<std::string>& contentEncodings) {
    stages_.clear();
    error_.clear();
    received_ = 0;
    std::vector<Stage::Kind> applied;
    for (const std::string& value : contentEncodings) {
        size_t from = 0;
        while (from <= value.size()) {
            const size_t comma = std::min(value.find(',', from), value.size());
            const std::string coding = lowerTrimmed(std::string_view(value).substr(from, comma - from));
            from = comma + 1;
            if (coding.empty() || coding == "identity") continue;
            if (coding == "gzip" || coding == "x-gzip") {
                applied.push_back(Stage::Kind::Gzip);
            } else if (coding == "deflate") {
                applied.push_back(Stage::Kind::Deflate);
            } else {
                error_ = "the body's coding \"" + coding.substr(0, 64) + "\" is not one this client asked for";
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
    const uint64_t limit = std::max<uint64_t>(kMaxFeedOutput, uint64_t(size) * kMaxRatio);
    uint64_t out = 0;
    const Sink bounded = [&](const char* piece, size_t count) {
        out += count;
        if (out > limit) {
            error_ = "the body's " + std::to_string(size) + " bytes decode to more than " +
                     std::to_string(limit >> 20) + " MiB at once";
            return false;
        }
        return sink(piece, count);
    };
    return feedStage(0, data, size, bounded);
}

bool ContentDecoder::feedStage(size_t index, const char* data, size_t size, const Sink& sink) {
    Stage& s = *stages_[index];
    if (size == 0 || s.ignoring) return true;
    s.began = true;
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
                s.ignoring = true;
                return true;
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
        if (produced > 0) {
            const bool taken = index + 1 < stages_.size() ? feedStage(index + 1, s.out.data(), produced, sink)
                                                          : sink(s.out.data(), produced);
            if (!taken) return false;
        }
        if (r == Z_STREAM_END) {
            s.ended = true;
            outputFull = false;
        } else if (r == Z_BUF_ERROR && produced == 0) {
            // Nothing more until more input comes.
            return true;
        }
    }
    return true;
}

bool ContentDecoder::complete() const {
    return std::all_of(stages_.begin(), stages_.end(),
                       [](const std::unique_ptr<Stage>& s) { return !s->began || s->ended || s->ignoring; });
}

}  // namespace velto::port::net_detail
