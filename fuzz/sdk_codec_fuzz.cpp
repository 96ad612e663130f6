// The channel SDK's reply bodies over arbitrary bytes: the coded reader, the light reader and the
// decompressor they share. The first byte chooses the layer: odd, the rest is taken as the
// inner text of a coded reply (compressed here, so that the numbers, Base64 and JSON layers are
// reached); even, the rest is a body as it came from the server. Besides memory safety: what the
// readers give is a dictionary or an array, and nothing inflates past the cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <zlib.h>

#include "channel_sdk/api/codec.h"
#include "tests/channel_sdk/api/coded_body.h"
#include "channel_sdk/api/gzip.h"
#include "runtime/core/logger.h"

namespace {

using velto::channel_sdk::brvLFCGzipUtillity;
using velto::channel_sdk::CodecKeys;
using velto::channel_sdk::DecodeGzipBase64;

// The tests' key table (the seeds were coded with it).
const CodecKeys& keys() {
    static const CodecKeys k = CodecKeys::fromText(velto::test::kTestCodecKeys).value();
    return k;
}

std::string zlibOf(std::string_view text) {
    uLongf n = compressBound(uLong(text.size()));
    std::string out(n, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
                  uLong(text.size()), 1) != Z_OK)
        std::abort();
    out.resize(n);
    return out;
}

void checkReply(const std::optional<velto::port::Value>& v) {
    if (v && !v->isDictionary() && !v->isArray()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        velto::setConsoleSink([](int, std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const std::string body = zlibOf(rest);
        checkReply(DecodeGzipBase64::decodingJSON(body, keys()));
        return 0;
    }
    const std::optional<std::string> inflated = brvLFCGzipUtillity::uncompressZippedData(rest);
    if (inflated && inflated->size() > brvLFCGzipUtillity::kMaxUncompressedSize) std::abort();
    if (rest.empty() && inflated != std::string()) std::abort();
    checkReply(DecodeGzipBase64::decodingJSON(rest, keys()));
    checkReply(DecodeGzipBase64::brv_decodingJSON(rest));
    return 0;
}
