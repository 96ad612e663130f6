// The reader of outside JSON: values as RapidJSON's own parse gives them (member order kept),
// nesting up to the bound taken and one level more refused with one line, whatever the depth
// of the text, and a document that holds nothing after a refusal.
#include "runtime/core/util/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/util/json_writer.h"

namespace velto {
namespace {

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// depth arrays, or objects under the key "a", one inside the other around 1.
std::string nested(size_t depth, bool objects) {
    if (objects) return repeat("{\"a\":", depth) + "1" + repeat("}", depth);
    return repeat("[", depth) + "1" + repeat("]", depth);
}

TEST(JsonReaderTest, NestingIsTakenUpToTheBoundAndRefusedPastIt) {
    ASSERT_EQ(kMaxJsonNesting, 512);
    const std::string tooDeep = "nested deeper than 512 levels";
    struct Case {
        const char* what;
        std::string text;
        JsonReadStatus status;
        std::string error;
    };
    const Case cases[] = {
        {"arrays at the bound", nested(512, false), JsonReadStatus::Ok, ""},
        {"objects at the bound", nested(512, true), JsonReadStatus::Ok, ""},
        {"one array more", nested(513, false), JsonReadStatus::TooDeep, tooDeep},
        {"one object more", nested(513, true), JsonReadStatus::TooDeep, tooDeep},
        {"objects and arrays by turns", repeat("{\"a\":[", 257) + "1" + repeat("]}", 257), JsonReadStatus::TooDeep,
         tooDeep},
        // The levels closed give their room back: many values side by side, each at the bound.
        {"side by side at the bound", "[" + repeat(nested(511, false) + ",", 200) + "0]", JsonReadStatus::Ok, ""},
        {"400 KB of [", std::string(400 * 1024, '['), JsonReadStatus::TooDeep, tooDeep},
        {"a million arrays, closed", nested(1000000, false), JsonReadStatus::TooDeep, tooDeep},
        {"200,000 objects, closed", nested(200000, true), JsonReadStatus::TooDeep, tooDeep},
        // Too deep before it is broken: the depth is what is reported.
        {"deep and broken", std::string(600, '[') + "}", JsonReadStatus::TooDeep, tooDeep},
        {"broken before the bound", std::string(100, '[') + "}", JsonReadStatus::Malformed,
         "Invalid value. at byte 100"},
        {"empty", "", JsonReadStatus::Malformed, "The document is empty. at byte 0"},
        {"two values", "1 2", JsonReadStatus::Malformed,
         "The document root must not be followed by other values. at byte 2"},
        {"member without a value", "{\"a\":}", JsonReadStatus::Malformed, "Invalid value. at byte 5"},
        // Past a double's range, whether RapidJSON sees it (1e309) or would make it infinite.
        {"1e309", "[1e309]", JsonReadStatus::Malformed, "Number too big to be stored in double. at byte 1"},
        {"401e308", "[1,401e308]", JsonReadStatus::Malformed, "Number too big to be stored in double. at byte 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rapidjson::Document doc;
        doc.SetObject();  // what was there before goes either way
        const JsonRead read = readJson(c.text, doc);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.error, c.error);
        if (read.ok()) {
            EXPECT_FALSE(doc.IsNull());
            // What was taken writes back as it came (the writer recurses: the bound keeps it
            // within the stack).
            EXPECT_EQ(jsonToString(doc), c.text);
        } else {
            EXPECT_TRUE(doc.IsNull());
        }
    }
}

TEST(JsonReaderTest, ValuesAreRapidJsonsWithMembersInTheirOrder) {
    rapidjson::Document doc;
    const std::string text = "{\"z\":\"caf\\u00e9\",\"a\":[true,null,-7,2.5,{}],\"m\":9007199254740993}";
    ASSERT_TRUE(readJsonObject(text, doc).ok());
    std::string order;
    for (auto it = doc.MemberBegin(); !(it == doc.MemberEnd()); ++it) order += it->name.GetString();
    EXPECT_EQ(order, "zam");
    EXPECT_STREQ(doc["z"].GetString(), "caf\xC3\xA9");
    EXPECT_EQ(doc["a"].Size(), 5u);
    EXPECT_EQ(doc["m"].GetUint64(), 9007199254740993u);
    EXPECT_EQ(jsonToString(doc), "{\"z\":\"caf\xC3\xA9\",\"a\":[true,null,-7,2.5,{}],\"m\":9007199254740993}");

    // An object is asked for: anything else is refused, depth first.
    const JsonRead list = readJsonObject("[1]", doc);
    EXPECT_EQ(list.status, JsonReadStatus::NotObject);
    EXPECT_EQ(list.error, "not a JSON object");
    EXPECT_TRUE(doc.IsNull());
    EXPECT_TRUE(readJsonObject(std::string(400 * 1024, '['), doc).tooDeep());
}

}  // namespace
}  // namespace velto
