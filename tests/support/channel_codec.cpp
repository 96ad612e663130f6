/*
 * The coded body is JSON text turned into Base64, shifted into decimal numbers by a 64-character
 * key table, framed by "x" and "y", and gzipped. encodeCodedBody chains these steps, and
 * decodeCodedBody undoes them in reverse, stopping at the first rule broken with a message that
 * names the stage. The JSON functions at the end are separate: they convert between text and
 * port::Value and do not touch the coding.
 */
#include "tests/support/channel_codec.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <zlib.h>

#include <array>
#include <cstring>

namespace velto::test {

namespace {

// Accepts exactly 64 characters from 0x21 to 0x7e, with none occurring twice. Being constexpr, it
// lets the static_assert below stop the build when the test table breaks the rule.
constexpr bool distinctPrintable(std::string_view keys) {
    if (keys.size() != 64) return false;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] < 0x21 || keys[i] > 0x7e) return false;
        for (size_t j = 0; j < i; ++j) {
            if (keys[i] == keys[j]) return false;
        }
    }
    return true;
}
static_assert(distinctPrintable(kTestCodecKeys));

// The position of a character is its six-bit value, so encoding indexes this string and decoding
// searches it.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Callers may pass a null error when they need no message.
void fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

std::string gzipBytes(std::string_view bytes) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
    // complete; the string is cut to the real length afterwards.
    std::string out(deflateBound(&z, uLong(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}

std::optional<std::string> inflateBytes(std::string_view stream, size_t limit) {
    z_stream z{};
    // Adding 32 makes zlib recognise a gzip or a zlib header by itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    std::string out;
    std::array<char, 16384> chunk;
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = uInt(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk.data(), chunk.size() - z.avail_out);
        // Stops output that grows past limit. The check follows each chunk, so out can exceed
        // limit by at most one chunk before the result is dropped. Any code other than
        // Z_STREAM_END would do here, as it ends the loop and fails the test below.
        if (out.size() > limit) rc = Z_MEM_ERROR;
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated
    }
    // The stream must end exactly where the input does; bytes left over after it count as a
    // failure, just like a missing end.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

// Each group of three bytes becomes four characters, and a short last group is filled up with "=".
// "Ma" gives v = 0x4d6100, whose six-bit parts 19, 22 and 4 make "TWE=".
std::string base64Encode(std::string_view bytes, size_t lineLength) {
    std::string plain;
    plain.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        // The cast to uint8_t comes first, because a negative char would otherwise spread its sign
        // bits over the whole group.
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (n > 1) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (n > 2) v |= uint8_t(bytes[i + 2]);
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        plain += n > 2 ? kAlphabet[v & 63] : '=';
    }
    if (lineLength == 0) return plain;
    std::string out;
    // The break goes before each line except the first, so the text never ends in one: 100
    // characters at 64 a line give 64, CR LF, 36.
    for (size_t i = 0; i < plain.size(); i += lineLength) {
        if (i > 0) out += "\r\n";
        out.append(plain, i, lineLength);
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Unpadded text is refused here, while empty text passes and decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            size_t index = 0;
            // "=" counts as zero bits only in the one or two padding places at the very end.
            // Anywhere else it goes to the search below, which does not find it.
            if (c == '=' && i + j >= text.size() - padding) {
                index = 0;
            } else {
                index = kAlphabet.find(c);
                if (index == std::string_view::npos) return std::nullopt;
            }
            v = v << 6 | uint32_t(index);
        }
        // Only the last group loses bytes to padding: "TWE=" has one "=" and so keeps 2 of its 3.
        const size_t keep = i + 4 == text.size() ? 3 - padding : 3;
        for (size_t j = 0; j < keep; ++j) out += char((v >> (16 - 8 * j)) & 0xff);
    }
    return out;
}

// Adds to each character code the code of the key at the same position, starting the table again
// when it runs out. "TW" with the keys "ab" gives 84 + 97 and 87 + 98, so "x181_185y". Line breaks
// are shifted like other characters and use up a key position. The keys must not be empty when
// there is text to shift.
std::string shiftedNumbers(std::string_view base64, std::string_view keys) {
    std::string text = "x";
    for (size_t i = 0; i < base64.size(); ++i) {
        if (i > 0) text += '_';
        text += std::to_string(unsigned(uint8_t(base64[i])) + unsigned(uint8_t(keys[i % keys.size()])));
    }
    text += 'y';
    return text;
}

std::string encodeCodedBody(std::string_view json, std::string_view keys, LineBreaks breaks) {
    return gzipBytes(shiftedNumbers(base64Encode(json, breaks == LineBreaks::Every64 ? 64 : 0), keys));
}

// On failure the result is nullopt and error, if given, names the stage; on success error is left
// as it was.
std::optional<std::string> decodeCodedBody(std::string_view body, std::string_view keys,
                                           LineBreaks lineBreaks, std::string* error) {
    if (keys.size() != 64) {
        fail(error, "keys: the table has " + std::to_string(keys.size()) + " characters, not 64");
        return std::nullopt;
    }
    auto inflated = inflateBytes(body);
    if (!inflated) {
        fail(error, "gzip: not a whole gzip or zlib stream");
        return std::nullopt;
    }
    std::string_view text = *inflated;
    // The length is tested first because front and back need a non-empty text, and the cut below
    // takes two characters off.
    if (text.size() < 2 || text.front() != 'x' || text.back() != 'y') {
        fail(error, "frame: the text does not run from \"x\" to \"y\"");
        return std::nullopt;
    }
    text = text.substr(1, text.size() - 2);
    if (text.empty()) {
        fail(error, "frame: no numbers between \"x\" and \"y\"");
        return std::nullopt;
    }
    std::string base64;
    size_t index = 0;
    for (size_t start = 0;; ++index) {
        // For the last number find returns npos, which min turns into the end of the text. A
        // trailing "_" leaves one more, empty number, and that is refused.
        const size_t end = std::min(text.find('_', start), text.size());
        const std::string_view number = text.substr(start, end - start);
        const std::string where = "number " + std::to_string(index) + " (\"" + std::string(number.substr(0, 12)) + "\"): ";
        // Six digits at most keep std::stol within range. A leading zero is refused, which also
        // rules out "0" itself.
        if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string_view::npos ||
            number.front() == '0') {
            fail(error, where + "not a decimal number without sign or padding");
            return std::nullopt;
        }
        // The index counts every number, line breaks included, to match the key positions used by
        // shiftedNumbers.
        const long value = std::stol(std::string(number)) - long(uint8_t(keys[index % 64]));
        // The range is checked before the cast to char, since a value such as 321 could otherwise
        // wrap round to 65 and pass as "A".
        const bool allowed = value == '\r' || value == '\n' || value == '=' ||
                             (value > 0 && value < 128 && kAlphabet.find(char(value)) != std::string_view::npos);
        if (!allowed) {
            fail(error, where + "less its key character is " + std::to_string(value) +
                            ", not a Base64 character or a line break");
            return std::nullopt;
        }
        base64 += char(value);
        if (end == text.size()) break;
        start = end + 1;
    }

    std::string joined;
    // In this mode the text must be one unbroken line; a single CR or LF is enough to refuse it.
    if (lineBreaks == LineBreaks::None) {
        if (base64.find_first_of("\r\n") != std::string::npos) {
            fail(error, "lines: line breaks in the Base64 text");
            return std::nullopt;
        }
        joined = base64;
    } else {
        // Every line but the last must have exactly 64 characters, and the last 1 to 64. A CR LF
        // at the very end therefore fails, as it leaves an empty last line, and so does a CR or LF
        // standing alone within a line.
        for (size_t start = 0;;) {
            const size_t end = std::min(base64.find("\r\n", start), base64.size());
            const std::string_view line = std::string_view(base64).substr(start, end - start);
            const bool last = end == base64.size();
            if (line.find_first_of("\r\n") != std::string_view::npos || line.empty() ||
                line.size() > 64 || (!last && line.size() != 64)) {
                fail(error, "lines: the Base64 text is not in lines of 64 characters joined by CR LF (line at " +
                                std::to_string(start) + " has " + std::to_string(line.size()) + ")");
                return std::nullopt;
            }
            joined.append(line);
            if (last) break;
            start = end + 2;
        }
    }
    auto json = base64Decode(joined);
    if (!json) {
        fail(error, "base64: not strict Base64 (" + std::to_string(joined.size()) + " characters)");
        return std::nullopt;
    }
    return json;
}

namespace {

// Copies a parsed document into port values, recursing through arrays and objects.
port::Value fromRapid(const rapidjson::Value& v) {
    switch (v.GetType()) {
        case rapidjson::kNullType: return port::Value();
        case rapidjson::kFalseType: return port::Value(false);
        case rapidjson::kTrueType: return port::Value(true);
        case rapidjson::kNumberType:
            // Whole numbers that fit in 64 signed bits stay integers; fractions and larger numbers
            // become doubles.
            if (v.IsInt64()) return port::Value(int64_t(v.GetInt64()));
            return port::Value(v.GetDouble());
        // The length is passed along so that a zero character inside the string does not cut it
        // short.
        case rapidjson::kStringType: return port::Value(std::string(v.GetString(), v.GetStringLength()));
        case rapidjson::kArrayType: {
            port::Array a;
            a.reserve(v.Size());
            for (const auto& e : v.GetArray()) a.push_back(fromRapid(e));
            return port::Value(std::move(a));
        }
        case rapidjson::kObjectType: {
            port::Dictionary d;
            for (const auto& m : v.GetObject()) {
                // When a name occurs twice in an object, the later value replaces the earlier one.
                d.insert_or_assign(std::string(m.name.GetString(), m.name.GetStringLength()), fromRapid(m.value));
            }
            return port::Value(std::move(d));
        }
    }
    return port::Value();
}

// Writes a value depth first. JSON has no form for Data or Date, so bytes go out as a string and a
// date as its seconds; reading the text back gives a string and a number, not the original types.
void writeRapid(rapidjson::Writer<rapidjson::StringBuffer>& w, const port::Value& v) {
    switch (v.type()) {
        case port::Value::Type::Null: w.Null(); break;
        case port::Value::Type::Bool: w.Bool(v.asBool()); break;
        case port::Value::Type::Int: w.Int64(v.asInt()); break;
        case port::Value::Type::Real: w.Double(v.asReal()); break;
        case port::Value::Type::String: w.String(v.asString().data(), rapidjson::SizeType(v.asString().size())); break;
        case port::Value::Type::Data: {
            const auto& d = v.asData();
            w.String(reinterpret_cast<const char*>(d.data()), rapidjson::SizeType(d.size()));
            break;
        }
        case port::Value::Type::Date: w.Double(v.asDate().seconds); break;
        case port::Value::Type::Array:
            w.StartArray();
            for (const auto& e : v.asArray()) writeRapid(w, e);
            w.EndArray();
            break;
        case port::Value::Type::Dictionary:
            w.StartObject();
            for (const auto& [k, e] : v.asDictionary()) {
                w.Key(k.data(), rapidjson::SizeType(k.size()));
                writeRapid(w, e);
            }
            w.EndObject();
            break;
    }
}

}  // namespace

std::optional<port::Value> parseJsonText(std::string_view text, std::string* error) {
    rapidjson::Document doc;
    // The flags refuse strings with invalid encoding, parse with an explicit stack instead of
    // recursion, and round decimals to the nearest double. Anything but white space after the
    // first value is an error.
    doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag |
              rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (doc.HasParseError()) {
        fail(error, std::string("json: ") + rapidjson::GetParseError_En(doc.GetParseError()) + " at " +
                        std::to_string(doc.GetErrorOffset()));
        return std::nullopt;
    }
    return fromRapid(doc);
}

std::string jsonText(const port::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writeRapid(writer, value);
    // Built from pointer and size, so the result has exactly the bytes written.
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace velto::test
