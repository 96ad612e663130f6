/*
 * Turns strings, parsed values and hand-built objects into JSON text through RapidJSON's writer,
 * which does the escaping and places commas and colons. The free functions use a writer for one
 * call; JsonObject keeps one alive between calls, opening the object in its constructor and
 * closing it in the first text(). From then on the closed flag makes further adds do nothing.
 */
#include "runtime/core/util/json_writer.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace velto {

namespace {

rapidjson::SizeType sizeOf(std::string_view text) { return rapidjson::SizeType(text.size()); }

}  // namespace

std::string jsonQuote(std::string_view text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), sizeOf(text));
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string jsonToString(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

struct JsonObject::Impl {
    // The writer points at this buffer, so both live in one heap block whose address stays fixed.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    bool closed = false;
};

JsonObject::JsonObject() : impl_(std::make_unique<Impl>()) { impl_->writer.StartObject(); }

// Defaulted here because unique_ptr needs the complete Impl to delete it.
JsonObject::~JsonObject() = default;

JsonObject& JsonObject::add(std::string_view key, std::string_view text) {
    if (impl_->closed) return *this;
    impl_->writer.Key(key.data(), sizeOf(key));
    impl_->writer.String(text.data(), sizeOf(text));
    return *this;
}

JsonObject& JsonObject::add(std::string_view key, int64_t number) {
    if (impl_->closed) return *this;
    impl_->writer.Key(key.data(), sizeOf(key));
    impl_->writer.Int64(number);
    return *this;
}

JsonObject& JsonObject::addNull(std::string_view key) {
    if (impl_->closed) return *this;
    impl_->writer.Key(key.data(), sizeOf(key));
    impl_->writer.Null();
    return *this;
}

JsonObject& JsonObject::add(std::string_view key, const rapidjson::Value& value) {
    if (impl_->closed) return *this;
    impl_->writer.Key(key.data(), sizeOf(key));
    value.Accept(impl_->writer);
    return *this;
}

// The closing brace is written once, so repeated calls return the same text.
std::string JsonObject::text() {
    if (!impl_->closed) {
        impl_->writer.EndObject();
        impl_->closed = true;
    }
    return std::string(impl_->buffer.GetString(), impl_->buffer.GetSize());
}

}  // namespace velto
