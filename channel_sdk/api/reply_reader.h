#pragma once
// Reading the channel server's decoded replies. A reply is whatever JSON the server sent, so
// every reader takes any value and answers "absent" for what it cannot read: a missing key, a
// null, and a value of the wrong type all read the same. Integers come from a number or a
// decimal text and saturate at 32 bits, so a hostile or mistyped reply cannot wrap a status
// into success.
//
// ModelReader fills a model's fields from a reply dictionary by name: each field is read from
// the reply key of the same name, unless the model's rename table gives another key (or a path
// into nested dictionaries, as "data" then "content").
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port/base/value.h"

namespace velto::channel_sdk {

// Every reader refuses numbers that are not finite (NaN and the infinities): they read as
// absent, as a value of the wrong type does, so none is shown, compared or sent.

// The integer a value stands for: an integer or real number (a real truncated toward zero), a
// boolean (1 or 0), or a text of optional blanks, an optional sign, decimal digits and optional
// blanks. Out-of-range values saturate at INT32_MIN and INT32_MAX. Anything else: nothing.
std::optional<int32_t> readInteger(const port::Value& value);

// The float a value stands for, as the platform reads a reply's float value: a number (a boolean
// as 1 or 0) in single precision, or a text by its leading decimal number (floatOfText). Nothing
// for anything else, and for whatever is not finite in single precision: NaN, the infinities and
// the texts that name them ("nan", "inf", "Infinity"), and numbers beyond the float range (the
// number 1e300, the text "1e400").
std::optional<float> readFloat(const port::Value& value);

// The flag a value stands for: a number is true when not zero; a text is true when its first
// non-blank character is "Y", "y", "T", "t" or a digit 1 to 9, false otherwise. A null or a value
// of another type: nothing (callers take that as false).
std::optional<bool> readFlag(const port::Value& value);

// The text form of a value: a text as it is, an integer in decimal, a real in its shortest
// exact decimal form (an integral real without a fraction), a boolean as "1" or "0". Anything
// else: nothing.
std::optional<std::string> readText(const port::Value& value);

// The value at a path of dictionary keys (the value itself for an empty path); a null value when
// a step is missing or is not a dictionary.
const port::Value& valueAt(const port::Value& root, std::initializer_list<std::string_view> path);
const port::Value& valueAt(const port::Value& root, const std::vector<std::string>& path);

// A text property of a reply model. The reply's value is kept as it came (a text or a number,
// as the server sent it) so that callers may read it either way; any other value, and a number
// that is not finite, leaves the field absent.
class ReplyField {
public:
    ReplyField() = default;
    explicit ReplyField(const port::Value& value);
    ReplyField(const char* text) : ReplyField(port::Value(text)) {}
    ReplyField(std::string text) : ReplyField(port::Value(std::move(text))) {}

    bool present() const { return !value_.isNull(); }
    const port::Value& value() const { return value_; }

    std::optional<std::string> text() const { return readText(value_); }
    std::string textOr(std::string_view fallback = {}) const;
    std::optional<int32_t> integer() const { return readInteger(value_); }
    int32_t integerOr(int32_t fallback = 0) const { return integer().value_or(fallback); }
    bool flag() const { return readFlag(value_).value_or(false); }

    bool operator==(const ReplyField&) const = default;

private:
    port::Value value_;
};

// Fills a model of type M from a reply. Fields are registered once (typically in a function-
// local static) and read in registration order; the rename table maps a field's name to the key
// path it is read from.
template <class M>
class ModelReader {
public:
    using KeyPath = std::vector<std::string>;

    // A text property: the reply's text or number, kept as it came.
    ModelReader& field(std::string name, ReplyField M::*member) {
        return add(std::move(name), [member](M& m, const port::Value& v) { m.*member = ReplyField(v); });
    }
    // A text property that holds the text form of the reply's value (a number becomes its decimal
    // text).
    ModelReader& textForm(std::string name, ReplyField M::*member) {
        return add(std::move(name), [member](M& m, const port::Value& v) {
            if (auto t = readText(v)) m.*member = ReplyField(std::move(*t));
        });
    }
    ModelReader& flag(std::string name, bool M::*member) {
        return add(std::move(name), [member](M& m, const port::Value& v) { m.*member = readFlag(v).value_or(false); });
    }
    ModelReader& integer(std::string name, std::optional<int32_t> M::*member) {
        return add(std::move(name), [member](M& m, const port::Value& v) { m.*member = readInteger(v); });
    }
    // A list of models read by another reader, one per element of the reply's list, in order
    // (an element that is not a dictionary gives an empty model); not a list: an empty list.
    template <class E>
    ModelReader& list(std::string name, std::vector<E> M::*member, const ModelReader<E>& element) {
        return add(std::move(name), [member, &element](M& m, const port::Value& v) { m.*member = element.readList(v); });
    }
    // As list(), but the member stays empty (no list at all) when the reply's value is not a list.
    template <class E>
    ModelReader& optionalList(std::string name, std::optional<std::vector<E>> M::*member,
                              const ModelReader<E>& element) {
        return add(std::move(name), [member, &element](M& m, const port::Value& v) {
            if (v.isArray()) m.*member = element.readList(v);
        });
    }

    // The rename table: the field `name` is read from the key path instead of its own name.
    ModelReader& rename(const std::string& name, KeyPath path) {
        renames_[name] = std::move(path);
        return *this;
    }
    // One key (a plain pointer, so that a braced path of two keys never reads as one text).
    ModelReader& rename(const std::string& name, const char* key) { return rename(name, KeyPath{key}); }

    // The model read from reply; a reply that is not a dictionary gives a default model.
    M read(const port::Value& reply) const {
        M model{};
        readInto(model, reply);
        return model;
    }
    void readInto(M& model, const port::Value& reply) const {
        if (!reply.isDictionary()) return;
        for (const auto& [name, assign] : fields_) {
            auto renamed = renames_.find(name);
            const port::Value& v = renamed == renames_.end() ? reply[name] : valueAt(reply, renamed->second);
            assign(model, v);
        }
    }
    std::vector<M> readList(const port::Value& list) const {
        std::vector<M> out;
        if (!list.isArray()) return out;
        out.reserve(list.asArray().size());
        for (const port::Value& element : list.asArray()) out.push_back(read(element));
        return out;
    }

private:
    using Assign = std::function<void(M&, const port::Value&)>;
    ModelReader& add(std::string name, Assign assign) {
        fields_.emplace_back(std::move(name), std::move(assign));
        return *this;
    }

    std::vector<std::pair<std::string, Assign>> fields_;
    std::map<std::string, KeyPath, std::less<>> renames_;
};

}  // namespace velto::channel_sdk
