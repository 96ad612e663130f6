#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks) for data URLs, image
// encodings and script byte transfers. Called by the image, canvas and file services; calls
// nothing. Both directions write only within the capacity they are given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velto {

// Writes the encoding and a NUL; returns its length, or -1 when it and the NUL do not fit.
int64_t base64Encode(const void* bytes, size_t n, char* output, size_t capacity);
std::string base64EncodeToString(const void* bytes, size_t n);
inline std::string base64EncodeToString(std::string_view bytes) {
    return base64EncodeToString(bytes.data(), bytes.size());
}

// Skips every byte outside the alphabet ("=" and line breaks included) wherever it occurs; a
// final group of k < 4 characters gives k - 1 bytes. Returns the byte count, or -1 when the next
// group would pass the capacity (the groups before it are written).
int64_t base64Decode(const char* text, size_t length, void* output, size_t capacity);
std::string base64DecodeToString(const char* text, size_t length);
inline std::string base64DecodeToString(std::string_view text) {
    return base64DecodeToString(text.data(), text.size());
}

}  // namespace velto
