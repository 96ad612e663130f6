// The transfer engine's undoing of a body's Content-Encoding over arbitrary bytes. Input: the
// first line is the Content-Encoding value (any list of gzip, deflate, br, zstd, identity, none),
// the rest the body as the server sent it. Besides memory safety it checks what the engine relies
// on: the body fed whole and fed in pieces of any size decodes to the same bytes with the same
// verdict (error, or whether the stream reached its end), no piece handed over is larger than the
// decoder's piece, a sink that stops the decoding stops it at once, what every stage produced
// stays within the body's bound, so that no input makes the decoding work past it, and a coded
// body that arrives longer than its bound (and what codings add) fails, however little it decodes
// to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <string_view>

#include "port/net/content_decoder.h"

namespace {

using velto::port::net_detail::ContentDecoder;

void check(bool ok) {
    if (!ok) std::abort();
}

// More than a body needs to show a fault, little enough that a bomb stays cheap.
constexpr size_t kBound = 1 << 20;

struct Outcome {
    bool started = false, fed = false, complete = false;
    std::string body;
};

Outcome decode(std::string_view coding, std::string_view body, size_t piece) {
    Outcome o;
    ContentDecoder decoder;
    o.started = decoder.start({std::string(coding)}, kBound);
    if (!o.started) return o;
    const auto sink = [&](const char* data, size_t size) {
        check(size > 0 && size <= ContentDecoder::kPiece);
        if (o.body.size() + size > kBound) return false;
        o.body.append(data, size);
        return true;
    };
    o.fed = true;
    for (size_t at = 0; at < body.size() && o.fed; at += piece) {
        o.fed = decoder.feed(body.data() + at, std::min(piece, body.size() - at), sink);
    }
    o.complete = o.fed && decoder.complete();
    check(decoder.received() <= int64_t(body.size()));
    // Every stage's output counted, the delivered bytes among them, and the bound held: the
    // piece that passes it was made and counted, and the body fails before it goes on.
    check(decoder.produced() <= kBound + ContentDecoder::kPiece);
    check(decoder.produced() >= o.body.size() || !decoder.active());
    const size_t slack = kBound / 256 * ContentDecoder::kBoundSlackPer256 + ContentDecoder::kBoundSlackBase;
    if (decoder.active() && body.size() > kBound + slack) check(!o.fed);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const size_t nl = in.find('\n');
    const std::string_view coding = nl == std::string_view::npos ? in : in.substr(0, nl);
    const std::string_view body = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);

    const Outcome whole = decode(coding, body, body.size() + 1);
    // A piece size from the input itself, so the fuzzer explores where the cuts fall.
    const size_t piece = body.empty() ? 1 : 1 + static_cast<unsigned char>(body[0]) % 7;
    const Outcome pieces = decode(coding, body, piece);
    check(whole.started == pieces.started);
    check(whole.fed == pieces.fed);
    if (whole.fed) {
        check(whole.body == pieces.body);
        check(whole.complete == pieces.complete);
    }
    return 0;
}
