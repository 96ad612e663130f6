#include "runtime/core/util/json_reader.h"

#include <cmath>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace velto {

namespace {

// Hands every event on to the document that builds the value, counting the containers open; one
// too many stops the read.
class NestingGuard {
public:
    explicit NestingGuard(rapidjson::Document& doc) : doc_(doc) {}

    bool Null() { return doc_.Null(); }
    bool Bool(bool b) { return doc_.Bool(b); }
    bool Int(int i) { return doc_.Int(i); }
    bool Uint(unsigned u) { return doc_.Uint(u); }
    bool Int64(int64_t i) { return doc_.Int64(i); }
    bool Uint64(uint64_t u) { return doc_.Uint64(u); }
    // RapidJSON's fast number reading takes some numbers past a double's range as infinite,
    // which no JSON writer can write back: they are refused, as it refuses the others.
    bool Double(double d) {
        if (std::isfinite(d)) return doc_.Double(d);
        tooLarge = true;
        return false;
    }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return doc_.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc_.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc_.Key(s, n, copy); }
    bool StartObject() { return open() && doc_.StartObject(); }
    bool EndObject(rapidjson::SizeType members) {
        --depth_;
        return doc_.EndObject(members);
    }
    bool StartArray() { return open() && doc_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) {
        --depth_;
        return doc_.EndArray(elements);
    }

    bool tooDeep = false;
    bool tooLarge = false;

private:
    bool open() {
        if (depth_ >= kMaxJsonNesting) {
            tooDeep = true;
            return false;
        }
        ++depth_;
        return true;
    }

    rapidjson::Document& doc_;
    int depth_ = 0;
};

}  // namespace

JsonRead readJson(std::string_view text, rapidjson::Document& doc) {
    rapidjson::ParseResult result;
    bool tooDeep = false, tooLarge = false;
    // The document takes the value only when the generator says the read went through; else it
    // drops what was built.
    auto generate = [&](rapidjson::Document& target) {
        NestingGuard guard(target);
        rapidjson::Reader reader;
        rapidjson::MemoryStream in(text.data(), text.size());
        result = reader.Parse<rapidjson::kParseIterativeFlag>(in, guard);
        tooDeep = guard.tooDeep;
        tooLarge = guard.tooLarge;
        return !result.IsError();
    };
    doc.SetNull();
    doc.Populate(generate);
    JsonRead out;
    if (!result.IsError()) {
        out.status = JsonReadStatus::Ok;
        return out;
    }
    doc.SetNull();
    if (tooDeep) {
        out.status = JsonReadStatus::TooDeep;
        out.error = "nested deeper than " + std::to_string(kMaxJsonNesting) + " levels";
    } else {
        const char* reason = tooLarge ? rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig)
                                      : rapidjson::GetParseError_En(result.Code());
        out.error = std::string(reason) + " at byte " + std::to_string(result.Offset());
    }
    return out;
}

JsonRead readJsonObject(std::string_view text, rapidjson::Document& doc) {
    JsonRead out = readJson(text, doc);
    if (out.ok() && !doc.IsObject()) {
        doc.SetNull();
        out.status = JsonReadStatus::NotObject;
        out.error = "not a JSON object";
    }
    return out;
}

}  // namespace velto
