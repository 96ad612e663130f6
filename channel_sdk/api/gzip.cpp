#include "channel_sdk/api/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "runtime/core/logger.h"

namespace velto::channel_sdk {
namespace {

const char* initErrorText(int code) {
    switch (code) {
        case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
        case Z_MEM_ERROR: return "Insufficient memory.";
        case Z_STREAM_ERROR: return "Invalid parameter passed in to function.";
        default: return "Unknown error code.";
    }
}

const char* deflateErrorText(int code) {
    switch (code) {
        case Z_VERSION_ERROR: return initErrorText(code);
        case Z_BUF_ERROR: return "Ran out of output buffer for writing compressed bytes.";
        case Z_MEM_ERROR: return "Memory could not be allocated for processing.";
        case Z_DATA_ERROR: return "The deflate data was invalid or incomplete.";
        case Z_STREAM_ERROR: return "The stream state was inconsistent (e.g., next_in or next_out was NULL).";
        case Z_ERRNO: return "Error occured while reading file.";
        default: return "Unknown error code.";
    }
}

const char* streamMessage(const z_stream& s) { return s.msg ? s.msg : "(null)"; }

}  // namespace

std::optional<std::string> brvLFCGzipUtillity::gzipData(std::string_view bytes) {
    static constexpr const char* kName = "gzipData";
    if (bytes.empty()) {
        nativeLog(LogError, "%s: Error: Can't compress an empty or nil NSData object", kName);
        return std::nullopt;
    }
    if (bytes.size() > std::numeric_limits<uInt>::max() / 2) return std::nullopt;
    // The compressor's state (some 256 KiB of tables) is made once a thread and reset for each
    // body: made anew per call, its allocation and first touch cost a hundred times the
    // compression of a request.
    struct Deflater {
        z_stream s{};
        int init = deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        ~Deflater() {
            if (init == Z_OK) deflateEnd(&s);
        }
    };
    thread_local Deflater deflater;
    z_stream& s = deflater.s;
    if (deflater.init != Z_OK) {
        nativeLog(LogError, "initError的值 = %d --- %s:deflateInit2() Error: \"%s\" Message: \"%s\"", deflater.init,
                  kName, initErrorText(deflater.init), streamMessage(s));
        return std::nullopt;
    }
    deflateReset(&s);
    // One buffer, never enlarged: text compresses well below it, and the deflate of any input
    // whose bytes are all below 0x90 costs at most a byte per input byte plus 20.
    std::string out(size_t(double(bytes.size()) * 1.01 + 21), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    int ret;
    do {
        s.next_out = reinterpret_cast<Bytef*>(out.data()) + s.total_out;
        s.avail_out = uInt(out.size() - s.total_out);
        ret = deflate(&s, Z_FINISH);
    } while (ret == Z_OK);
    if (ret != Z_STREAM_END) {
        nativeLog(LogError, "%s:zlib error while attempting compression: \"%s\" Message: \"%s\"", kName,
                  deflateErrorText(ret), streamMessage(s));
        return std::nullopt;
    }
    out.resize(s.total_out);
    return out;
}

std::optional<std::string> brvLFCGzipUtillity::uncompressZippedData(std::string_view bytes) {
    if (bytes.empty()) return std::string();
    if (bytes.size() > std::numeric_limits<uInt>::max() / 2) return std::nullopt;
    // One byte past the cap tells "exactly at the cap" from "more to come".
    constexpr size_t kLimit = kMaxUncompressedSize + 1;
    const size_t half = bytes.size() / 2;
    std::string out(std::min(bytes.size() + half, kLimit), '\0');
    z_stream s{};
    if (inflateInit2(&s, 47) != Z_OK) return std::nullopt;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    int ret;
    const auto tooLarge = [&] {
        nativeLog(LogError, "uncompressZippedData: the output would pass %zu bytes; nothing is kept",
                  kMaxUncompressedSize);
        inflateEnd(&s);
        return std::nullopt;
    };
    do {
        if (s.total_out >= out.size()) {
            if (out.size() >= kLimit) return tooLarge();
            // Doubling: growing by a fixed step makes a small bomb cost quadratic copying.
            out.resize(std::min(out.size() * 2, kLimit));
        }
        s.next_out = reinterpret_cast<Bytef*>(out.data()) + s.total_out;
        s.avail_out = uInt(out.size() - s.total_out);
        ret = inflate(&s, Z_SYNC_FLUSH);
    } while (ret == Z_OK);
    if (s.total_out > kMaxUncompressedSize) return tooLarge();
    if (ret != Z_STREAM_END) {
        inflateEnd(&s);
        return std::nullopt;
    }
    if (inflateEnd(&s) != Z_OK) return std::nullopt;
    out.resize(s.total_out);
    return out;
}

}  // namespace velto::channel_sdk
