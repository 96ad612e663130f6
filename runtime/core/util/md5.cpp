/*
 * Computes MD5 digests, in pieces through Md5 or in one call through md5 and md5Hex. update() cuts
 * the input into 64-byte blocks, holding an incomplete one in buffer_, and block() mixes each full
 * one into state_. finish() feeds the padding and the bit length through update() too, then reads
 * the digest out of state_.
 */
#include "runtime/core/util/md5.h"

#include <cstring>

namespace velto {

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// n must stay within 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Md5::Md5() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
}

void Md5::block(const uint8_t* p) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        // Words are little-endian whatever the host: bytes 01 02 03 04 give 0x04030201.
        m[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
               uint32_t(p[i * 4 + 3]) << 24;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round reads all 16 words in its own order: here i = 16, 17, 18 picks words 1,
            // 6, 11.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        uint32_t next = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::update(const void* bytes, size_t length) {
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Taken before bytes_ grows, as it is the fill of buffer_. With 60 bytes held and 100
    // arriving, 4 complete the buffer, 64 go straight to block() and 32 are kept.
    size_t used = size_t(bytes_ & 63);
    bytes_ += length;
    if (used) {
        size_t take = 64 - used < length ? 64 - used : length;
        std::memcpy(buffer_ + used, p, take);
        p += take;
        length -= take;
        if (used + take < 64) return;
        block(buffer_);
    }
    for (; length >= 64; p += 64, length -= 64) block(p);
    if (length) std::memcpy(buffer_, p, length);
}

std::array<uint8_t, 16> Md5::finish() {
    // Saved first, because the padding below also passes through update() and raises bytes_.
    uint64_t bits = bytes_ * 8;
    static const uint8_t kPad[64] = {0x80};
    size_t used = size_t(bytes_ & 63);
    // Pads to 56 bytes modulo 64, leaving room for the length: 3 held bytes get 53, while 56 get
    // 64, the most needed and the size of kPad.
    update(kPad, used < 56 ? 56 - used : 120 - used);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (8 * i));
    update(len, 8);
    std::array<uint8_t, 16> out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = uint8_t(state_[i] >> (8 * j));
    }
    *this = Md5();
    return out;
}

std::array<uint8_t, 16> md5(const void* bytes, size_t length) {
    Md5 m;
    m.update(bytes, length);
    return m.finish();
}

void md5Hex(char out[33], const void* bytes, size_t length) {
    static const char kHex[] = "0123456789abcdef";
    auto digest = md5(bytes, length);
    for (int i = 0; i < 16; ++i) {
        // High half first: 0xd4 becomes "d4".
        out[i * 2] = kHex[digest[i] >> 4];
        out[i * 2 + 1] = kHex[digest[i] & 15];
    }
    out[32] = '\0';
}

std::string md5Hex(std::string_view bytes) {
    char out[33];
    md5Hex(out, bytes.data(), bytes.size());
    return std::string(out, 32);
}

}  // namespace velto
