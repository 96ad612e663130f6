#pragma once
// MD5 (RFC 1321) for the runtime: digests of cache keys with long queries and of files the
// scripts ask about. Called by url_path, the file services and tests; calls nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velto {

// Incremental form, for data that arrives in pieces (files read in blocks).
class Md5 {
public:
    Md5();
    void update(const void* bytes, size_t length);
    // Ends the digest; the object starts over afterwards.
    std::array<uint8_t, 16> finish();

private:
    void block(const uint8_t* p);
    uint32_t state_[4];
    uint64_t bytes_ = 0;
    uint8_t buffer_[64];
};

std::array<uint8_t, 16> md5(const void* bytes, size_t length);
// 32 lower-case hex digits and a NUL into out.
void md5Hex(char out[33], const void* bytes, size_t length);
std::string md5Hex(std::string_view bytes);

}  // namespace velto
