#pragma once
// The channel server's side of the coded body, written apart from the SDK's codec so that the
// stand-in server checks the SDK's bodies instead of agreeing with its faults: gzip over a text
// "x" N0 "_" N1 ... "y", where Ni is the code of the i-th Base64 character plus the code of key
// character (i mod 64), and the Base64 carries the JSON. It is strict where the SDK's encoder
// is exact (lines of 64 Base64 characters joined by CR LF, numbers without padding), so a
// decode error names what the sender got wrong. JSON goes through RapidJSON, not the product's
// reader. Test code only: nothing of the product links it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "port/base/value.h"

namespace velto::test {

// The tests' key table ("QIRNEL_CODEC_KEYS"): 64 distinct printable ASCII characters, with the
// ones that need escaping in a property list, JSON or a URL among them.
inline constexpr std::string_view kTestCodecKeys =
    R"(\J/3k-KZ7^%C.:[PzG8O>Nn]|#`Rq_<=X6?}B,uyx"Yjg0U&w1iV~4bH(aIrLvEW)";

// A gzip stream (header and trailer) of bytes.
std::string gzipBytes(std::string_view bytes);
// The bytes of a whole gzip or zlib stream, or nothing when it is damaged, has bytes after its
// end or inflates past limit.
std::optional<std::string> inflateBytes(std::string_view stream, size_t limit = size_t(64) << 20);

// Standard Base64 with padding; lineLength > 0 puts CR LF after every lineLength characters
// (none after the last line).
std::string base64Encode(std::string_view bytes, size_t lineLength = 0);
// Strict Base64: only the alphabet and final padding, length a multiple of four. Nothing
// otherwise.
std::optional<std::string> base64Decode(std::string_view text);

// The framed number text of a Base64 text under keys: "x" N0 "_" ... "y" (not compressed).
std::string shiftedNumbers(std::string_view base64, std::string_view keys);

enum class LineBreaks {
    None,      // one Base64 line (the server's replies)
    Every64,   // CR LF after every 64 characters, as the SDK's requests are written
};

// The coded body of a JSON text.
std::string encodeCodedBody(std::string_view json, std::string_view keys, LineBreaks breaks);

// The JSON text inside a coded body, or nothing with the failing layer in *error ("gzip: ...",
// "frame: ...", "number 3: ...", "lines: ...", "base64: ..."). lineBreaks says how the Base64
// text must be broken; Every64 also accepts a text of 64 characters or fewer on one line.
std::optional<std::string> decodeCodedBody(std::string_view body, std::string_view keys,
                                           LineBreaks lineBreaks, std::string* error = nullptr);

// JSON text (RapidJSON, UTF-8 checked) as a value: integers that fit 64 bits stay integers,
// other numbers become reals. Nothing with the reason in *error.
std::optional<port::Value> parseJsonText(std::string_view text, std::string* error = nullptr);
// Compact JSON of a value (RapidJSON's writer). Data is written as its bytes in a text and a
// date as its seconds, which a test never needs to send.
std::string jsonText(const port::Value& value);

}  // namespace velto::test
