#include "channel_sdk/api/codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "channel_sdk/api/gzip.h"
#include "port/base/json.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 64;

// Sextet of each Base64 character; 64 for "=", 0xff for everything else.
struct Base64Table {
    uint8_t value[256];
    constexpr Base64Table() : value() {
        for (int i = 0; i < 256; ++i) value[i] = 0xff;
        for (int i = 0; i < 64; ++i) value[uint8_t(kBase64Alphabet[i])] = uint8_t(i);
        value[uint8_t('=')] = 64;
    }
};
constexpr Base64Table kBase64;

void logJsonFailure(const std::string& why) { nativeLog(LogError, "JSON序列化失败----%s", why.c_str()); }

// Base64 of bytes with CR LF after every full line of 64 characters but the last.
std::string base64Lines(std::string_view bytes) {
    const size_t chars = (bytes.size() + 2) / 3 * 4;
    std::string out;
    out.reserve(chars + (chars / kLineLength) * 2);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t left = bytes.size();
    size_t onLine = 0;
    while (left > 0) {
        if (onLine == kLineLength) {
            out += "\r\n";
            onLine = 0;
        }
        const uint32_t b0 = p[0], b1 = left > 1 ? p[1] : 0, b2 = left > 2 ? p[2] : 0;
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        out += kBase64Alphabet[(group >> 18) & 63];
        out += kBase64Alphabet[(group >> 12) & 63];
        out += left > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? kBase64Alphabet[group & 63] : '=';
        onLine += 4;
        const size_t step = left < 3 ? left : 3;
        p += step;
        left -= step;
    }
    return out;
}

// Strict Base64: whole groups of four, alphabet characters only, "=" only as the last one or
// two characters.
std::optional<std::string> base64Strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t pad = 0;
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out(text.size() / 4 * 3 - pad, '\0');
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const size_t whole = text.size() - (pad ? 4 : 0);
    size_t o = 0;
    for (size_t i = 0; i < whole; i += 4) {
        const uint8_t a = kBase64.value[in[i]], b = kBase64.value[in[i + 1]], c = kBase64.value[in[i + 2]],
                      d = kBase64.value[in[i + 3]];
        if ((a | b | c | d) >= 64) return std::nullopt;
        const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | d;
        out[o++] = char(group >> 16);
        out[o++] = char(group >> 8);
        out[o++] = char(group);
    }
    if (pad) {
        const uint8_t a = kBase64.value[in[whole]], b = kBase64.value[in[whole + 1]];
        const uint8_t c = pad == 2 ? 0 : kBase64.value[in[whole + 2]];
        if (a >= 64 || b >= 64 || c >= 64) return std::nullopt;
        const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
        out[o++] = char(group >> 16);
        if (pad == 1) out[o++] = char(group >> 8);
    }
    return out;
}

// Length of the UTF-8 sequence at s[i] when it is well formed (no overlong form, no surrogate,
// nothing above U+10FFFF), else 0.
size_t utf8SequenceLength(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return uint8_t(s[i + k]); };
    const uint8_t b0 = byte(0);
    if (b0 < 0x80) return 1;
    const auto cont = [&](size_t k) { return i + k < s.size() && (byte(k) & 0xc0) == 0x80; };
    if (b0 >= 0xc2 && b0 <= 0xdf) return cont(1) ? 2 : 0;
    if (b0 >= 0xe0 && b0 <= 0xef) {
        if (!cont(1) || !cont(2)) return 0;
        if (b0 == 0xe0 && byte(1) < 0xa0) return 0;
        if (b0 == 0xed && byte(1) >= 0xa0) return 0;
        return 3;
    }
    if (b0 >= 0xf0 && b0 <= 0xf4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (b0 == 0xf0 && byte(1) < 0x90) return 0;
        if (b0 == 0xf4 && byte(1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

bool validUtf8(std::string_view s) {
    // Coded text is ASCII: eight bytes at a time until a byte with the high bit set.
    size_t i = 0;
    for (uint64_t word; i + 8 <= s.size(); i += 8) {
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < s.size()) {
        if (uint8_t(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = utf8SequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The platform text's integer reading: leading white space, a sign, then decimal digits, which
// end at the first other character; none reads as 0; out of range saturates at 32 bits.
int32_t readInt32(std::string_view part) {
    size_t i = 0;
    while (i < part.size() && (part[i] == ' ' || (part[i] >= '\t' && part[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    int64_t n = 0;
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        n = n * 10 + (part[i] - '0');
        if (n > kLimit) n = kLimit;
    }
    if (negative) return int32_t(-n);
    return int32_t(n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : n);
}

// The value of one part between separators. A reply's numbers have two or three digits, and
// which it is cannot be predicted, so both are read without a branch on it; the byte after a
// two-digit part (a separator or the framing character) is read and not used.
int32_t partValue(const char* part, size_t length) {
    if (length == 2 || length == 3) {
        const unsigned three = unsigned(length) - 2;
        const unsigned a = uint8_t(part[0]) - unsigned('0'), b = uint8_t(part[1]) - unsigned('0');
        const unsigned c = (uint8_t(part[2]) - unsigned('0')) * three;
        if ((a | b | c) < 10) return int32_t((a * 10 + b) * (1 + 9 * three) + c);
    }
    return readInt32(std::string_view(part, length));
}

// Bit i set where bytes[i] is the separator "_" (n at most 64).
uint64_t separatorMask(const char* bytes, size_t n) {
    uint64_t mask = 0;
#ifdef __SSE2__
    if (n == 64) {
        const __m128i bar = _mm_set1_epi8('_');
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
            mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, bar)))) << (16 * i);
        }
        return mask;
    }
#endif
    for (size_t i = 0; i < n; ++i) mask |= uint64_t(bytes[i] == '_') << i;
    return mask;
}

void appendDecimal(std::string& out, unsigned v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) out += digits[--n];
}

std::optional<port::Value> parseContainer(std::string_view text) {
    std::string error;
    std::optional<port::Value> value = port::parseJson(text, &error);
    if (!value) {
        logJsonFailure(error);
        return std::nullopt;
    }
    if (!value->isDictionary() && !value->isArray()) {
        logJsonFailure("JSON text did not start with array or object and option to allow fragments not set.");
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<CodecKeys> CodecKeys::fromText(std::string_view text, std::string* problem) {
    const auto fail = [&](const char* why) -> std::optional<CodecKeys> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    if (text.size() != 64) return fail("the codec key table must be 64 characters");
    CodecKeys keys;
    bool seen[128] = {};
    for (size_t i = 0; i < 64; ++i) {
        const auto c = uint8_t(text[i]);
        if (c < 0x20 || c > 0x7e) return fail("the codec key table must hold printable ASCII characters only");
        if (seen[c]) return fail("the codec key table repeats a character");
        seen[c] = true;
        keys.entries[i] = c;
    }
    return keys;
}

std::optional<std::string> DecodeGzipBase64::codingJSON(const port::Value& object, const CodecKeys& keys) {
    if (!object.isDictionary() && !object.isArray()) {
        logJsonFailure("Invalid top-level type in JSON write");
        return std::nullopt;
    }
    std::string error;
    const std::optional<std::string> json = port::writeJson(object, &error);
    if (!json) {
        logJsonFailure(error);
        return std::nullopt;
    }
    const std::string base64 = base64Lines(*json);
    std::string coded;
    coded.reserve(base64.size() * 4 + 2);
    coded += 'x';
    for (size_t i = 0; i < base64.size(); ++i) {
        if (i) coded += '_';
        appendDecimal(coded, unsigned(uint8_t(base64[i])) + keys.entries[i % 64]);
    }
    coded += 'y';
    return brvLFCGzipUtillity::gzipData(coded);
}

std::optional<port::Value> DecodeGzipBase64::decodingJSON(std::string_view body, const CodecKeys& keys) {
    const std::optional<std::string> text = brvLFCGzipUtillity::uncompressZippedData(body);
    if (!text || text->empty() || !validUtf8(*text)) return std::nullopt;
    // The framing characters are dropped unseen. A first character beyond the 16-bit plane
    // would leave half of itself behind in the platform's text, which reads as no number and
    // so as no Base64 character: the reply cannot decode.
    const size_t firstLength = utf8SequenceLength(*text, 0);
    if (firstLength == 4 || firstLength >= text->size()) return std::nullopt;
    size_t lastStart = text->size() - 1;
    while ((uint8_t((*text)[lastStart]) & 0xc0) == 0x80) --lastStart;
    const std::string_view numbers = std::string_view(*text).substr(firstLength, lastStart - firstLength);

    // The separators are found 64 bytes at a time as a bit mask, so that reading one number
    // never waits for the one before it; each part is then read where it lies.
    std::string base64(numbers.size() + 1, '\0');
    size_t count = 0;
    const auto put = [&](const char* part, size_t length) {
        const auto code = uint16_t(uint32_t(partValue(part, length)) - keys.entries[count % 64]);
        if (code > 0x7f || kBase64.value[code] == 0xff) return false;
        base64[count++] = char(code);
        return true;
    };
    const char* const data = numbers.data();
    size_t start = 0;
    for (size_t block = 0; block < numbers.size(); block += 64) {
        for (uint64_t mask = separatorMask(data + block, std::min<size_t>(64, numbers.size() - block)); mask;
             mask &= mask - 1) {
            const size_t at = block + size_t(__builtin_ctzll(mask));
            if (!put(data + start, at - start)) return std::nullopt;
            start = at + 1;
        }
    }
    if (!put(data + start, numbers.size() - start)) return std::nullopt;
    base64.resize(count);
    const std::optional<std::string> json = base64Strict(base64);
    if (!json) return std::nullopt;
    return parseContainer(*json);
}

std::optional<port::Value> DecodeGzipBase64::brv_decodingJSON(std::string_view body) {
    const std::optional<std::string> json = brvLFCGzipUtillity::uncompressZippedData(body);
    if (!json) return std::nullopt;
    return parseContainer(*json);
}

std::vector<std::string> DecodeGzipBase64::getArray(const CodecKeys& keys) {
    std::vector<std::string> out;
    out.reserve(keys.entries.size());
    for (unsigned char c : keys.entries) out.emplace_back(1, char(c));
    return out;
}

std::vector<std::string> DecodeGzipBase64::getArrayFromStr(std::string_view text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = std::max<size_t>(1, utf8SequenceLength(text, i));
        out.emplace_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace velto::channel_sdk
