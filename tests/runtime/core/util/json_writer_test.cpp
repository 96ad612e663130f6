// The JSON writer: every text a record can carry comes back unchanged through a real JSON parser,
// with quotes, backslashes and control characters escaped rather than dropped.
#include "runtime/core/util/json_writer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

namespace velto {
namespace {

const std::string kTexts[] = {
    "",
    "plain",
    "a \"quoted\" word",
    "back\\slash and \\\" together",
    "line\nbreak\r\ttab",
    std::string("nul\0inside", 10),
    "\x01\x02\x1F\x7F",
    "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",  // é, 中, 😀
    "</script>{\"url\":\"x\"}",
};

TEST(JsonWriterTest, TextsRoundTripThroughAParser) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string record = JsonObject().add("url", text).add("code", int64_t(-1)).add(text, "k").text();
        rapidjson::Document doc;
        doc.Parse(record.data(), record.size());
        ASSERT_FALSE(doc.HasParseError()) << record;
        ASSERT_TRUE(doc.IsObject());
        ASSERT_TRUE(doc["url"].IsString());
        EXPECT_EQ(std::string(doc["url"].GetString(), doc["url"].GetStringLength()), text);
        EXPECT_EQ(doc["code"].GetInt64(), -1);
        // Keys are escaped as values are.
        const auto key = doc.MemberBegin() + 2;
        EXPECT_EQ(std::string(key->name.GetString(), key->name.GetStringLength()), text);

        const std::string quoted = jsonQuote(text);
        rapidjson::Document literal;
        literal.Parse(quoted.data(), quoted.size());
        ASSERT_FALSE(literal.HasParseError()) << quoted;
        EXPECT_EQ(std::string(literal.GetString(), literal.GetStringLength()), text);
        // No raw control character reaches the text.
        for (char c : quoted) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << quoted;
    }
}

TEST(JsonWriterTest, ControlCharactersAreEscapedNotDropped) {
    EXPECT_EQ(jsonQuote("a\x01" "b"), "\"a\\u0001b\"");
    EXPECT_EQ(jsonQuote("\"\\\n"), "\"\\\"\\\\\\n\"");
    EXPECT_EQ(JsonObject().add("msg", "x\x1Fy").addNull("n").text(), "{\"msg\":\"x\\u001Fy\",\"n\":null}");
}

TEST(JsonWriterTest, ValuesAreWrittenCompact) {
    rapidjson::Document doc;
    doc.Parse(R"( { "a" : [ 1, 2.5, "x\"y" ], "b" : null, "c" : { } } )");
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_EQ(jsonToString(doc), R"({"a":[1,2.5,"x\"y"],"b":null,"c":{}})");
    EXPECT_EQ(JsonObject().add("v", doc["a"]).text(), R"({"v":[1,2.5,"x\"y"]})");
    // A closed object takes no more members.
    JsonObject object;
    object.add("a", int32_t(1));
    EXPECT_EQ(object.text(), R"({"a":1})");
    object.add("b", int32_t(2));
    EXPECT_EQ(object.text(), R"({"a":1})");
}

}  // namespace
}  // namespace velto
