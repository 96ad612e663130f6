#pragma once
// gzip compression and zlib/gzip decompression of whole bodies in memory, on zlib. The request
// codec (codec.h) is its only caller: coded bodies are compressed with it and replies, coded or
// light, are decompressed with it. Stateless; safe from any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velto::channel_sdk {

class brvLFCGzipUtillity {
public:
    // A reply never legitimately inflates past this: decompression gives nothing (and a log
    // line) rather than follow a small body into gigabytes.
    static constexpr size_t kMaxUncompressedSize = size_t(32) << 20;

    // One gzip stream (header and trailer) of bytes at the default level, or nothing (and a log
    // line) for empty input or when the output does not fit the buffer of input length x 1.01 +
    // 21 bytes (text such as the codec's always fits; data that does not compress may not).
    static std::optional<std::string> gzipData(std::string_view bytes);

    // The bytes of a zlib or gzip stream (the header tells which), or nothing when the stream is
    // broken, cut short, or would pass kMaxUncompressedSize. Empty input is returned unchanged.
    static std::optional<std::string> uncompressZippedData(std::string_view bytes);
};

}  // namespace velto::channel_sdk
