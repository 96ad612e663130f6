/*
 * Encoding packs three bytes into a 24-bit value and writes it as four 6-bit digits; decoding
 * gathers four digits back into three bytes through a reverse table built from the same alphabet.
 * The pointer functions do the work within a given capacity, while the string ones allocate for
 * the largest result, call them and trim to the returned length.
 */
#include "runtime/core/util/base64.h"

#include <array>

namespace velto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    // Stops at 64 so that the literal's closing NUL stays -1, like every other byte outside the
    // alphabet.
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
    return t;
}
constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

int64_t base64Encode(const void* bytes, size_t n, char* output, size_t capacity) {
    const uint64_t groups = uint64_t(n) / 3 + (n % 3 != 0);
    if (groups > (UINT64_MAX - 1) / 4) return -1;
    const uint64_t length = groups * 4;
    // Zero capacity is tested first because capacity - 1 would wrap; the 1 is the NUL's place.
    if (output == nullptr || capacity == 0 || length > uint64_t(capacity) - 1) return -1;

    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    char* out = output;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    if (size_t rest = n - i) {
        // The second byte is read only if it exists. A lone 0xFF gives digits 63 and 48, so
        // "/w==".
        uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
    return int64_t(length);
}

std::string base64EncodeToString(const void* bytes, size_t n) {
    std::string out((n / 3 + (n % 3 != 0)) * 4 + 1, '\0');
    int64_t len = base64Encode(bytes, n, out.data(), out.size());
    out.resize(len < 0 ? 0 : size_t(len));
    return out;
}

int64_t base64Decode(const char* text, size_t length, void* output, size_t capacity) {
    uint8_t* out = static_cast<uint8_t*>(output);
    uint64_t written = 0;
    uint32_t acc = 0;
    int k = 0;
    for (size_t i = 0; i < length; ++i) {
        int8_t v = kDecode[static_cast<unsigned char>(text[i])];
        // A skipped byte leaves acc and k alone, so a group may span a line break.
        if (v < 0) continue;
        acc = acc << 6 | uint32_t(v);
        if (++k < 4) continue;
        if (written + 3 > capacity) return -1;
        out[written++] = uint8_t(acc >> 16);
        out[written++] = uint8_t(acc >> 8);
        out[written++] = uint8_t(acc);
        acc = 0;
        k = 0;
    }
    // A single leftover character holds only 6 bits, less than a byte, and is dropped.
    if (k >= 2) {
        // k characters carry 6k bits: k - 1 whole bytes, aligned to the top of 24 bits.
        acc <<= 6 * (4 - k);
        const int bytes = k - 1;
        if (written + uint64_t(bytes) > capacity) return -1;
        for (int b = 0; b < bytes; ++b) out[written++] = uint8_t(acc >> (16 - 8 * b));
    }
    return int64_t(written);
}

std::string base64DecodeToString(const char* text, size_t length) {
    // Room for a partial group too: 7 characters reserve 6 bytes and yield at most 5.
    std::string out((length / 4 + 1) * 3, '\0');
    int64_t n = base64Decode(text, length, out.data(), out.size());
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

}  // namespace velto
