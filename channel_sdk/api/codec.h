#pragma once
// The SDK's own body format for its account and payment calls, both ways: the request's JSON
// text in Base64 (CR LF after every 64 characters), each Base64 character shifted by an entry
// of a 64-character key table and written as a decimal number, the numbers joined by "_" and
// framed by "x" and "y", the text gzip-compressed. Replies come back in the same form, or in the
// light form (gzip of the JSON text itself). The transports (transports.h) call it; it calls
// port/base's JSON and the gzip helpers. Stateless; safe from any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/base/value.h"

namespace velto::channel_sdk {

// The key table shared with the server (the setting "QIRNEL_CODEC_KEYS"): 64 distinct
// printable ASCII characters. There is no built-in table.
struct CodecKeys {
    std::array<unsigned char, 64> entries{};

    // The table of the setting's text, or nothing with the reason in *problem (the text itself
    // is never put there: it is a key).
    static std::optional<CodecKeys> fromText(std::string_view text, std::string* problem = nullptr);
};

class DecodeGzipBase64 {
public:
    // The coded body of a request object (a dictionary or an array), or nothing with a log line
    // when it cannot be written as JSON or compressed.
    static std::optional<std::string> codingJSON(const port::Value& object, const CodecKeys& keys);

    // The dictionary or array of a coded reply body, or nothing: any fault of the gzip stream,
    // the framing, the numbers (a value that does not land on a Base64 character), the Base64
    // (strict: no line breaks, whole groups), the UTF-8 or the JSON. JSON faults are logged.
    static std::optional<port::Value> decodingJSON(std::string_view body, const CodecKeys& keys);

    // The dictionary or array of a light-form reply (gzip or zlib of the JSON text), or nothing.
    static std::optional<port::Value> brv_decodingJSON(std::string_view body);

    // The key table as 64 one-character texts, a new list on every call.
    static std::vector<std::string> getArray(const CodecKeys& keys);

    // The characters of a text, each as a text of its own, in order (UTF-8 sequences kept
    // whole; a byte that starts no valid sequence stands alone).
    static std::vector<std::string> getArrayFromStr(std::string_view text);
};

}  // namespace velto::channel_sdk
