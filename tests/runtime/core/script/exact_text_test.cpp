// Exact script text: every UTF-16 unit sequence through the byte form and back, foreign bytes
// decoded leniently, and the JSON string form of such bytes read back by the script's JSON.parse.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/core/script/exact_text.h"
#include "runtime/core/util/text_encoding.h"

namespace velto::test {
namespace {

TEST(ExactText, EveryUnitSequenceSurvivesAndWellFormedTextKeepsItsUtf8) {
    const std::vector<std::u16string> cases = {
        u"",
        u"plain ascii",
        std::u16string(u"nul\0inside\0", 11),
        u"\u00e9\u4e2d\U0001F600",
        {char16_t(0xD800)},                                      // lone high
        {char16_t(0xDC00)},                                      // lone low
        {char16_t(0xDC00), char16_t(0xD800)},                    // a pair the wrong way round
        {u'a', char16_t(0xD83D), u'b', char16_t(0xDE00)},        // halves split apart
        {char16_t(0xD83D), char16_t(0xDE00), char16_t(0xD83D)},  // a pair, then a lone high
        {char16_t(0xFFFF), char16_t(0xFDD0), char16_t(0)},
    };
    for (const std::u16string& text : cases) {
        const std::string bytes = unitsToExactText(text);
        EXPECT_EQ(exactTextToUnits(bytes), text) << testing::PrintToString(bytes);
        bool wellFormed = true;
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t u = text[i];
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                wellFormed = false;
            }
        }
        EXPECT_EQ(isWellFormedUtf8(bytes), wellFormed) << testing::PrintToString(bytes);
        if (wellFormed) {
            EXPECT_EQ(bytes, utf16ToUtf8String(text));
        }
    }
}

TEST(ExactText, ForeignBytesDecodeWithoutReadingPastTheEnd) {
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"\xff", u"\ufffd"},
        {"\xc3", u"\ufffd"},                   // cut short
        {"\xe4\xb8", u"\ufffd\ufffd"},         // cut short, both bytes replaced
        {"\xc0\x80", u"\ufffd\ufffd"},         // overlong NUL
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
        {"a\x80z", u"a\ufffdz"},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(exactTextToUnits(bytes), expected) << testing::PrintToString(bytes);
        EXPECT_FALSE(isWellFormedUtf8(bytes));
    }
}

TEST(ExactText, JsonTextEscapesWhatJsonMustAndLoneSurrogates) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", R"("")"},
        {"a\"b\\c/", R"("a\"b\\c/")"},
        {std::string("\b\f\n\r\t\x01\0\x1f", 8), R"("\b\f\n\r\t\u0001\u0000\u001f")"},
        {"\xc3\xa9\xf0\x9f\x98\x80\x7f", "\"\xc3\xa9\xf0\x9f\x98\x80\x7f\""},  // kept as UTF-8
        {"\xed\xa0\x80x\xed\xb0\x80", R"("\ud800x\udc00")"},                     // lone surrogates
        {"\xff\xc3", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                            // foreign bytes
    };
    for (const auto& [bytes, json] : cases) {
        std::string out = "[";
        appendJsonText(out, bytes);
        EXPECT_EQ(out, "[" + json) << testing::PrintToString(bytes);
    }
}

// The script side: units survive a live engine's strings, and JSON.parse of the JSON form gives
// back the same units; a throwing conversion reports its exception and leaves nothing.
TEST(ExactText, ScriptStringsAndJsonParseKeepEveryUnit) {
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    const std::vector<std::u16string> cases = {
        u"",
        std::u16string(u"nul\0\"quote\"\\", 12),
        {char16_t(0xD800), u'x', char16_t(0xDC00)},
        {char16_t(0xD83D), char16_t(0xDE00), char16_t(0xDBFF)},
        u"\u00e9\u4e2d\n\u2028",
    };
    for (const std::u16string& text : cases) {
        const std::string bytes = unitsToExactText(text);
        JSStringRef string = exactTextToScriptString(bytes);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string)),
                                 JSStringGetLength(string)),
                  text);
        EXPECT_EQ(scriptStringToExactText(string), bytes);
        JSStringRelease(string);

        JSValueRef value = exactTextToScriptValue(ctx, bytes);
        ASSERT_TRUE(JSValueIsString(ctx, value));
        std::string back;
        ASSERT_TRUE(scriptValueToExactText(ctx, value, back));
        EXPECT_EQ(back, bytes);

        std::string json;
        appendJsonText(json, bytes);
        JSStringRef source = exactTextToScriptString(json);
        JSValueRef parsed = JSValueMakeFromJSONString(ctx, source);
        JSStringRelease(source);
        ASSERT_TRUE(parsed) << json;
        ASSERT_TRUE(scriptValueToExactText(ctx, parsed, back));
        EXPECT_EQ(back, bytes) << json;
    }

    JSStringRef script = JSStringCreateWithUTF8CString("({ toString() { throw 7; } })");
    JSValueRef throwing = JSEvaluateScript(ctx, script, nullptr, nullptr, 0, nullptr);
    JSStringRelease(script);
    ASSERT_TRUE(throwing);
    std::string kept = "old";
    JSValueRef thrown = nullptr;
    EXPECT_FALSE(scriptValueToExactText(ctx, throwing, kept, &thrown));
    EXPECT_EQ(kept, "");
    ASSERT_TRUE(thrown);
    EXPECT_EQ(JSValueToNumber(ctx, thrown, nullptr), 7);
    JSGlobalContextRelease(ctx);
}

}  // namespace
}  // namespace velto::test
