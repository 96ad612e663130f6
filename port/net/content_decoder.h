#pragma once
// Undoing a response body's Content-Encoding as the transfer engine hands the body over. libcurl
// passes the bytes as they came, so that the engine knows whether each compressed stream reached
// its end: a body whose stream stops short (the connection closed where no length was given, a
// length that ends inside the stream, a gzip member without its trailer, a brotli stream or zstd
// frame without its last block) is a cut transfer, not a shorter body. Pure code over zlib,
// libbrotli's and libzstd's streaming decoders; the engine and the fuzz target call it.
//
// What decoding a body costs is counted: every byte any stage produces, whether it goes on to the
// next stage or out to the sink (produced()), and every byte that arrives (received()). Both stay
// within the body's bound (the piece that passes it is counted, and goes no further; what arrives
// may pass it by what codings add to incompressible bytes, kBoundSlack), so that a body whose
// blocks decode to nothing still ends at its bound, and what the stages before the last hand on
// stays within kMaxPassedOn. A body with a bound decodes in pieces however much one feed makes,
// the bound alone deciding; without one, one feed's output stays within kMaxFeedOutput (or
// deflate's ceiling of its size), so that however a body is coded, one feed does a bounded piece
// of work and the whole body costs in proportion to what it may deliver.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velto::port::net_detail {

class ContentDecoder {
public:
    // What the engine asks servers for: every coding it undoes.
    static constexpr const char* kAcceptEncoding = "deflate, gzip, br, zstd";
    // Decoded bytes come out in pieces of at most this many.
    static constexpr size_t kPiece = 64 * 1024;
    // A body coded more often than this is no server's answer (libcurl's own limit).
    static constexpr size_t kMaxCodings = 5;
    // What one feed of a body without a bound may make every stage produce: deflate gives at
    // most 1,032 bytes a byte, so only a body coded over and over (or a brotli or zstd stream of
    // one byte repeated for ever) passes this, a few kilobytes that would inflate to gigabytes
    // at once, before the engine could pause the transfer.
    static constexpr uint64_t kMaxFeedOutput = 64ull << 20;
    static constexpr uint64_t kMaxRatio = 1032;
    // What the stages before the last may hand on over a whole body. A body coded twice is a
    // compressed file compressed again, its inner stream smaller than what it delivers; past
    // this it is one coded over and over so that its inner stages work for nothing (a stream of
    // empty deflate blocks delivers no byte however long it is).
    static constexpr uint64_t kMaxPassedOn = 64ull << 20;
    // zstd's HTTP coding keeps a frame's window within 8 MiB (2^23): a few bytes that ask for
    // more would have the decoder take that memory.
    static constexpr int kZstdWindowLogMax = 23;
    static constexpr uint64_t kNoBound = ~uint64_t(0);
    // What arrives may pass the bound by this much for every 256 bytes of it, and 4 KiB: codings
    // add their framing to bytes they cannot compress (deflate's stored blocks, brotli's and zstd's
    // raw blocks), so a body whose decoded bytes keep to the bound arrives a little longer.
    static constexpr uint64_t kBoundSlackPer256 = 1;
    static constexpr uint64_t kBoundSlackBase = 4096;
    // Takes one decoded piece; false stops the decoding (the caller has its reason).
    using Sink = std::function<bool(const char* data, size_t size)>;

    ContentDecoder();
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // The response's Content-Encoding values in order of arrival, each a list of codings in the
    // order they were applied ("gzip", "x-gzip", "deflate", "br", "zstd"; "identity" and "none"
    // are none), and the body's bound on what its stages produce (kNoBound: none). False, with
    // error() saying why, for a coding it does not know or more than kMaxCodings.
    bool start(const std::vector<std::string>& contentEncodings, uint64_t bound = kNoBound);
    // The body has a coding to undo.
    bool active() const { return !stages_.empty(); }
    // Raw body bytes in, decoded pieces out to sink. False when the bytes are not what their
    // coding says (a zstd frame is one of the format's, never of its pre-release ones, and
    // nothing but a frame follows one), when a stage fed by another has bytes after its
    // stream's end that begin no further member, when more bytes arrive or the stages produce
    // more than the body's bound (pastBound()), more than kMaxPassedOn handed on, or, without a
    // bound, more than kMaxFeedOutput (or kMaxRatio times the bytes fed, when more) at once
    // (error() says which), or when sink stopped.
    bool feed(const char* data, size_t size, const Sink& sink);
    // After the last byte: every compressed stream that began has reached its end. A body of no
    // bytes at all is whole (a HEAD's, a 204's).
    bool complete() const;
    // Raw bytes taken so far.
    int64_t received() const { return received_; }
    // Bytes every stage produced so far, handed on or out: the work the body's decoding cost.
    // At most the bound and one piece.
    uint64_t produced() const { return produced_; }
    // The last feed failed because more bytes arrived, or the stages produced more, than the
    // body's bound.
    bool pastBound() const { return pastBound_; }
    const std::string& error() const { return error_; }

private:
    struct Stage;
    bool feedStage(size_t index, const char* data, size_t size, const Sink& sink);
    bool inflateStage(size_t index, const char* data, size_t size, const Sink& sink);
    bool brotliStage(size_t index, const char* data, size_t size, const Sink& sink);
    bool zstdStage(size_t index, const char* data, size_t size, const Sink& sink);
    // A stage's output: counted, then to the next stage or the sink.
    bool emit(size_t index, const char* data, size_t size, const Sink& sink);
    // Bytes after the end of stage index's stream that begin nothing of its own: the body's
    // own stage drops them, as servers pad bodies; a stage fed by another fails the body.
    bool afterEnd(size_t index);

    // The coding applied last comes first: its output feeds the next, the last one's the sink.
    std::vector<std::unique_ptr<Stage>> stages_;
    std::string error_;
    int64_t received_ = 0;
    uint64_t bound_ = kNoBound;
    uint64_t produced_ = 0;
    uint64_t passedOn_ = 0;
    // The feed under way: what it may produce, what it has.
    uint64_t feedLimit_ = 0;
    uint64_t feedProduced_ = 0;
    size_t feedSize_ = 0;
    bool pastBound_ = false;
};

}  // namespace velto::port::net_detail
