#include "runtime/core/util/text_encoding.h"

#include <cerrno>
#include <cstring>

#include <iconv.h>
#include <unicode/ubrk.h>

namespace velto {

namespace {

constexpr unsigned char kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

void appendCodePointUtf16(std::u16string& out, uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) return;
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else if (cp <= 0x10FFFF) {
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    }
}

// Shared by both length forms: `end` is null for NUL-terminated text.
std::u16string toUtf16(const unsigned char* p, const unsigned char* end) {
    std::u16string out;
    if (!p) return out;
    auto atEnd = [&](const unsigned char* q) { return end ? q >= end : *q == 0; };
    while (!atEnd(p)) {
        unsigned char lead = *p;
        if (lead < 0xC0 || lead > 0xFD) {
            out += char16_t(lead & 0x7F);
            ++p;
            continue;
        }
        int len = utf8SequenceLength(lead);
        uint32_t cp = lead & kLeadMask[len];
        for (int k = 1; k < len; ++k) {
            if (atEnd(p + k)) return out;  // cut short by the end: dropped
            cp = cp << 6 | (p[k] & 0x3F);
        }
        appendCodePointUtf16(out, cp);
        p += len;
    }
    return out;
}

std::string toUtf8(const char16_t* u, size_t count, bool untilZero) {
    std::string out;
    if (!u) return out;
    char buf[6];
    char16_t high = 0;
    for (size_t i = 0; untilZero ? u[i] != 0 : i < count; ++i) {
        char16_t c = u[i];
        uint32_t cp;
        if (c >= 0xD800 && c <= 0xDBFF) {
            high = c;  // a previous unpaired high is dropped
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (!high) continue;  // a low half on its own has no character to give
            cp = 0x10000 + ((uint32_t(high) - 0xD800) << 10) + (uint32_t(c) - 0xDC00);
        } else {
            cp = c;
        }
        high = 0;
        out.append(buf, size_t(utf8EncodeChar(cp, buf)));
    }
    return out;
}

}  // namespace

int utf8SequenceLength(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return 1;
}

uint32_t decodeUtf8(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;
    int need;
    uint32_t cp;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, cp = lead & 0x0F;
        if (lead == 0xE0) lower = 0xA0;  // overlong
        if (lead == 0xED) upper = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, cp = lead & 0x07;
        if (lead == 0xF0) lower = 0x90;  // overlong
        if (lead == 0xF4) upper = 0x8F;  // past U+10FFFF
    } else {
        return kReplacementCharacter;  // a continuation byte, C0, C1 or F5-FF
    }
    for (int k = 0; k < need; ++k) {
        if (i >= text.size()) return kReplacementCharacter;
        const unsigned char c = byte(i);
        if (c < lower || c > upper) return kReplacementCharacter;  // c starts the next character
        lower = 0x80, upper = 0xBF;
        cp = cp << 6 | (c & 0x3F);
        ++i;
    }
    return cp;
}

std::string toValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[6];
    // A valid character comes out as the bytes it came in as; an invalid sequence as U+FFFD.
    for (size_t i = 0; i < text.size();) out.append(buf, size_t(utf8EncodeChar(decodeUtf8(text, i), buf)));
    return out;
}

std::u16string utf8ToUtf16(const char* bytes) {
    return toUtf16(reinterpret_cast<const unsigned char*>(bytes), nullptr);
}

std::u16string utf8ToUtf16(const char* bytes, size_t length) {
    if (!bytes) return {};
    auto p = reinterpret_cast<const unsigned char*>(bytes);
    return toUtf16(p, p + length);
}

std::string utf16ToUtf8(const char16_t* units) { return toUtf8(units, 0, true); }
std::string utf16ToUtf8(const char16_t* units, size_t count) { return toUtf8(units, count, false); }
std::string utf16ToUtf8String(std::u16string_view units) { return toUtf8(units.data(), units.size(), false); }
std::string cfStringToUtf8(std::u16string_view platformString) { return utf16ToUtf8String(platformString); }

size_t utf8CharCount(const char* text) {
    if (!text) return 0;
    size_t count = 0;
    for (size_t i = 0; text[i];) {
        int len = utf8SequenceLength(static_cast<unsigned char>(text[i]));
        for (int k = 1; k < len; ++k) {
            if (!text[i + k]) return count;
        }
        ++count;
        i += size_t(len);
    }
    return count;
}

size_t utf8CharCount(const char* text, size_t length) {
    if (!text) return 0;
    size_t count = 0;
    for (size_t i = 0; i < length;) {
        size_t len = size_t(utf8SequenceLength(static_cast<unsigned char>(text[i])));
        if (len > length - i) break;
        ++count;
        i += len;
    }
    return count;
}

uint32_t utf8DecodeChar(const char* position) {
    auto p = reinterpret_cast<const unsigned char*>(position);
    unsigned char lead = p[0];
    if (lead < 0xC0 || lead > 0xFD) return lead & 0x7F;
    int len = utf8SequenceLength(lead);
    uint32_t cp = lead & kLeadMask[len];
    for (int k = 1; k < len && p[k]; ++k) cp = cp << 6 | (p[k] & 0x3F);
    return cp;
}

int utf8EncodeChar(uint32_t cp, char* output) {
    int len;
    unsigned char lead;
    if (cp < 0x80) {
        len = 1, lead = 0x00;
    } else if (cp < 0x800) {
        len = 2, lead = 0xC0;
    } else if (cp < 0x10000) {
        len = 3, lead = 0xE0;
    } else if (cp < 0x200000) {
        len = 4, lead = 0xF0;
    } else if (cp < 0x4000000) {
        len = 5, lead = 0xF8;
    } else {
        len = 6, lead = 0xFC;
    }
    if (output) {
        for (int k = len - 1; k > 0; --k) {
            output[k] = char(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        output[0] = char(lead | (cp & kLeadMask[len]));
    }
    return len;
}

std::optional<std::string> convertCharset(const void* bytes, size_t length, std::string_view charset) {
    // The name comes from servers and packages: iconv reads "//" suffixes in it as options, so
    // only a plain name reaches it.
    if (charset.empty() || charset.size() > 64) return std::nullopt;
    for (char c : charset) {
        if (c == '/' || c == '\0' || static_cast<unsigned char>(c) <= ' ') return std::nullopt;
    }
    std::string from(charset);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

    std::string out;
    out.resize(length < 64 ? 128 : (length > SIZE_MAX / 2 ? length : length * 2));
    char* in = const_cast<char*>(static_cast<const char*>(bytes));
    size_t inLeft = bytes ? length : 0;
    size_t used = 0;
    bool ok = true;
    bool flushing = false;
    while (true) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &in, &inLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != size_t(-1)) {
            if (flushing) break;
            flushing = true;  // stateful charsets may still owe a shift back
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ or EINVAL: bytes that do not decode, or a cut last character
        break;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(used);
    return out;
}

std::u16string cutAtComposedCharacter(std::u16string_view s, size_t n) {
    if (s.size() <= n) return std::u16string(s);
    size_t cut = n;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(s.data()),
                                   int32_t(s.size() > INT32_MAX ? INT32_MAX : s.size()), &status);
    if (U_SUCCESS(status) && n < size_t(INT32_MAX)) {
        // The boundary after unit n, then the one before that: the start of the sequence that
        // holds n. (Asking for the boundary before n + 1 goes wrong when n + 1 falls inside a
        // surrogate pair: ICU first moves the offset back to the pair's start.)
        int32_t end = ubrk_following(it, int32_t(n));
        if (end == UBRK_DONE) end = int32_t(s.size());
        const int32_t start = ubrk_preceding(it, end);
        if (start != UBRK_DONE) cut = size_t(start);
    } else if (cut > 0 && s[cut] >= 0xDC00 && s[cut] <= 0xDFFF && s[cut - 1] >= 0xD800 && s[cut - 1] <= 0xDBFF) {
        --cut;  // without ICU at least never split a surrogate pair
    }
    if (it) ubrk_close(it);
    return std::u16string(s.substr(0, cut));
}

}  // namespace velto
