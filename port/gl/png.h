#pragma once
// PNG encoding and decoding of straight-alpha RGBA8 images, top row first. Used by the frame sink
// to write presented frames and by the test harness to read reference images; built on libpng's
// simplified API, so any PNG colour type and bit depth reads back as RGBA8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::port::png {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, top row first
};

// Decoded images larger than this many pixels are refused: a small file can claim a huge size.
inline constexpr uint64_t kDefaultMaxPixels = uint64_t(1) << 26;

// Encodes width x height RGBA8 pixels (rgba holds exactly width * height * 4 bytes).
std::optional<std::vector<uint8_t>> encode(const uint8_t* rgba, size_t size, int width, int height,
                                           std::string* error = nullptr);
// Writes the encoding to path through a temporary file and a rename, so a failed write never
// leaves a half-written image where a good one was.
bool write(const std::string& path, const uint8_t* rgba, size_t size, int width, int height,
           std::string* error = nullptr);

std::optional<Image> decode(const uint8_t* bytes, size_t size, std::string* error = nullptr,
                            uint64_t maxPixels = kDefaultMaxPixels);
std::optional<Image> read(const std::string& path, std::string* error = nullptr,
                          uint64_t maxPixels = kDefaultMaxPixels);

}  // namespace velto::port::png
