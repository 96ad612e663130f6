#pragma once
// The runtime's one way to read JSON text that comes from outside: a package's "game.json", the
// JSON arguments a page hands native code (messages to the host, request headers, form data,
// text input descriptions), records from the network layer. RapidJSON's own recursive parse
// spends stack on every level of nesting, so a few hundred kilobytes of "[" ran the main thread
// out of stack; here the text is read iteratively and refused past kMaxJsonNesting levels, a
// depth no real file, argument or answer comes near (the platform layer's JSON reader keeps the
// same bound). Called by every reader of outside JSON in the runtime, the app and the tools;
// calls RapidJSON's reader.
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "port/base/json.h"

namespace velto {

// Objects and arrays open at once, at most. The document a read gives back is never deeper, so
// code that walks it recursively (RapidJSON's writer, copies) stays within the stack.
inline constexpr int kMaxJsonNesting = port::kMaxJsonDepth;

enum class JsonReadStatus { Ok, Malformed, TooDeep, NotObject };

struct JsonRead {
    JsonReadStatus status = JsonReadStatus::Malformed;
    // One line: "nested deeper than 512 levels", RapidJSON's reason and the byte offset where it
    // stopped, or "not a JSON object"; empty when the read went through.
    std::string error;

    bool ok() const { return status == JsonReadStatus::Ok; }
    bool tooDeep() const { return status == JsonReadStatus::TooDeep; }
};

// Reads the whole text (one value, white space around it) into doc; on failure doc is null. A
// number beyond a double's range is refused (RapidJSON's fast reading took some as infinite).
JsonRead readJson(std::string_view text, rapidjson::Document& doc);

// As readJson, and the value must be an object (NotObject otherwise, doc null).
JsonRead readJsonObject(std::string_view text, rapidjson::Document& doc);

}  // namespace velto
