#pragma once
// Text conversions of the runtime: UTF-8 and UTF-16 in both directions (with the lenient
// decoding rules scripts and packages have always had), other charsets to UTF-8, composed
// character cuts. Called by the script bindings, the file front and text input; calls glibc
// iconv for charsets and ICU for character boundaries.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Sequence length of a UTF-8 lead byte: 00-BF 1, C0-DF 2, E0-EF 3, F0-F7 4, F8-FB 5, FC-FD 6,
// FE-FF 1.
int utf8SequenceLength(unsigned char lead);

// Without a length the text ends at its first NUL. A lead byte C0-FD starts a sequence whose
// following bytes are not checked; code points above 0x10FFFF and surrogates are dropped, as is a
// sequence cut short by the end; any other byte gives one unit of its value AND 0x7F. A null text
// gives an empty result.
std::u16string utf8ToUtf16(const char* bytes);
std::u16string utf8ToUtf16(const char* bytes, size_t length);
inline std::u16string utf8ToUtf16(std::string_view text) { return utf8ToUtf16(text.data(), text.size()); }

// The one strict UTF-8 decoder, as browsers decode: the character at text[i] is returned and i
// moves past it. A byte that cannot start a character, an overlong form, a surrogate, a value
// past U+10FFFF or a sequence cut short gives U+FFFD, and i moves past the longest prefix of a
// valid sequence (at least one byte), so that the next character starts where it can.
// i < text.size() is the caller's to check.
constexpr uint32_t kReplacementCharacter = 0xFFFD;
uint32_t decodeUtf8(std::string_view text, size_t& i);
// text with every invalid sequence replaced by U+FFFD (text for JSON and for scripts).
std::string toValidUtf8(std::string_view text);

// Without a count the text ends at its first 0 unit. A surrogate that is not half of a pair is
// dropped.
std::string utf16ToUtf8(const char16_t* units);
std::string utf16ToUtf8(const char16_t* units, size_t count);
std::string utf16ToUtf8String(std::u16string_view units);
// The platform's strings are sequences of UTF-16 units; an empty one gives "".
std::string cfStringToUtf8(std::u16string_view platformString);

// Characters by the lead-byte table. Without a length: up to the NUL, not counting a sequence the
// NUL cuts short; with one: the characters whose whole sequence lies within it.
size_t utf8CharCount(const char* text);
size_t utf8CharCount(const char* text, size_t length);
// The code point at a NUL-terminated position; a lead below C0 or above FD gives its value AND
// 0x7F; assembly stops early at a NUL.
uint32_t utf8DecodeChar(const char* position);
// Writes 1 to 6 bytes (lead 00, C0, E0, F0, F8, FC by size) unless output is null; returns the
// length either way.
int utf8EncodeChar(uint32_t codePoint, char* output);

// bytes in the IANA-named charset converted to UTF-8; nullopt for an unknown name or bytes that
// do not decode (a truncated last character included).
std::optional<std::string> convertCharset(const void* bytes, size_t length, std::string_view charset);

// When s is longer than n units: s up to the start of the composed character sequence that
// holds unit n; otherwise s itself.
std::u16string cutAtComposedCharacter(std::u16string_view s, size_t n);

}  // namespace velto
