#pragma once
// Undoing a response body's Content-Encoding as the transfer engine hands the body over. libcurl
// passes the bytes as they came, so that the engine knows whether each compressed stream reached
// its end: a body whose stream stops short (the connection closed where no length was given, a
// length that ends inside the stream, a gzip member without its trailer) is a cut transfer, not a
// shorter body. Pure code over zlib; the engine and the fuzz target call it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velto::port::net_detail {

class ContentDecoder {
public:
    // What the engine asks servers for: only what it can undo.
    static constexpr const char* kAcceptEncoding = "gzip, deflate";
    // Decoded bytes come out in pieces of at most this many.
    static constexpr size_t kPiece = 64 * 1024;
    // A body coded more often than this is no server's answer (libcurl's own limit).
    static constexpr size_t kMaxCodings = 5;
    // What one feed may decode to: deflate gives at most 1,032 bytes a byte, so only a body
    // coded over and over passes this (a few kilobytes that would inflate to gigabytes at once,
    // before the engine could pause the transfer or a caller's bound could cancel it).
    static constexpr uint64_t kMaxFeedOutput = 64ull << 20;
    static constexpr uint64_t kMaxRatio = 1032;
    // Takes one decoded piece; false stops the decoding (the caller has its reason).
    using Sink = std::function<bool(const char* data, size_t size)>;

    ContentDecoder();
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // The response's Content-Encoding values in order of arrival, each a list of codings in the
    // order they were applied ("gzip", "x-gzip", "deflate"; "identity" is none). False, with
    // error() saying why, for a coding it does not know or more than kMaxCodings.
    bool start(const std::vector<std::string>& contentEncodings);
    // The body has a coding to undo.
    bool active() const { return !stages_.empty(); }
    // Raw body bytes in, decoded pieces out to sink. False when the bytes are not what their
    // coding says or decode to more than kMaxFeedOutput (or kMaxRatio times their size, when
    // more) at once (error() says so), or when sink stopped.
    bool feed(const char* data, size_t size, const Sink& sink);
    // After the last byte: every compressed stream that began has reached its end. A body of no
    // bytes at all is whole (a HEAD's, a 204's).
    bool complete() const;
    // Raw bytes taken so far.
    int64_t received() const { return received_; }
    const std::string& error() const { return error_; }

private:
    struct Stage;
    bool feedStage(size_t index, const char* data, size_t size, const Sink& sink);
    bool inflateStage(size_t index, const char* data, size_t size, const Sink& sink);

    // The coding applied last comes first: its output feeds the next, the last one's the sink.
    std::vector<std::unique_ptr<Stage>> stages_;
    std::string error_;
    int64_t received_ = 0;
};

}  // namespace velto::port::net_detail
