// The text input's readers of outside JSON and its length limit: descriptions with members of
// the wrong type, non-finite or huge numbers; the keyboard bar's lenient readers; the cut at
// composed characters against every case of Unicode's grapheme break tests.
#include "runtime/platform/text_input_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/util/text_encoding.h"

namespace velto {
namespace {

TEST(EditorDescriptionTest, MembersOfTheWrongTypeCountAsMissing) {
    struct Case {
        const char* json;
        double x, w, fontSize;
        int32_t maxLength;
        uint32_t color;
        const char* text;
    };
    const Case cases[] = {
        {R"({"x":10,"w":200,"font_size":20,"maxLength":5,"font_color":16711935,"text":"hi"})", 10, 200, 20, 5,
         0xFF00FF, "hi"},
        // strings where numbers belong, numbers where strings belong
        {R"({"x":"10","w":"200","font_size":"20","maxLength":"5","font_color":"255","text":7})", 0, 0, 1, 0, 0, ""},
        {R"({"x":null,"w":true,"font_size":[20],"maxLength":{},"text":null})", 0, 0, 1, 0, 0, ""},
        // font sizes within 1 to 512
        {R"({"font_size":0.25})", 0, 0, 1, 0, 0, ""},
        {R"({"font_size":100000})", 0, 0, 512, 0, 0, ""},
        {R"({"font_size":-3})", 0, 0, 1, 0, 0, ""},
        // out of range numbers saturate, fractions truncate, colours keep their low 24 bits
        {R"({"maxLength":1e30,"x":1e300,"w":-50})", 1e7, 0, 1, INT32_MAX, 0, ""},
        {R"({"maxLength":-1e30,"font_color":-1})", 0, 0, 1, INT32_MIN, 0xFFFFFF, ""},
        {R"({"maxLength":4.9,"font_color":1.5e20})", 0, 0, 1, 4, 0, ""},
        // a number too big for a double does not parse: every member missing
        {R"({"x":1e999,"w":5})", 0, 0, 1, 0, 0, ""},
        // not an object, or not JSON
        {R"([1,2,3])", 0, 0, 1, 0, 0, ""},
        {"x=5", 0, 0, 1, 0, 0, ""},
        {"", 0, 0, 1, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const EditorDescription d = parseEditorDescription(c.json);
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.w, c.w);
        EXPECT_EQ(d.fontSize, c.fontSize);
        EXPECT_EQ(d.maxLength, c.maxLength);
        EXPECT_EQ(d.fontColor, c.color);
        EXPECT_EQ(d.text, c.text);
    }
}

TEST(EditorDescriptionTest, AlignmentInputTypeAndBound) {
    const EditorDescription d =
        parseEditorDescription(R"({"textAlign":"center","inputType":"password","returnType":"go"})");
    EXPECT_EQ(d.textAlign, TextAlign::Center);
    EXPECT_EQ(d.inputType, "password");
    EXPECT_EQ(textAlignFromString("right"), TextAlign::Right);
    EXPECT_EQ(textAlignFromString("Right"), TextAlign::Left);
    EXPECT_EQ(parseEditorDescription(R"({"textAlign":2})").textAlign, TextAlign::Left);

    const EditorBound b = parseEditorBound(R"({"y":40.5,"height":90})");
    EXPECT_EQ(b.y, 40.5);
    EXPECT_EQ(b.height, 90);
    const EditorBound bad = parseEditorBound(R"({"y":"40","height":-9})");
    EXPECT_EQ(bad.y, 0);
    EXPECT_EQ(bad.height, 0);
}

TEST(KeyboardOptionsTest, LenientReadersAsTheBarHasThem) {
    struct Case {
        const char* json;
        bool multiple;
        int32_t maxLength;
        bool confirmHold;
        int32_t confirmType;
        const char* defaultValue;
    };
    const Case cases[] = {
        {R"({"multiple":"yes"})", true, -1, false, 0, ""},
        {R"({"multiple":"TRUE"})", true, -1, false, 0, ""},
        {R"({"multiple":2})", true, -1, false, 0, ""},
        {R"({"multiple":"1"})", false, -1, false, 0, ""},
        {R"({"multiple":{}, "confirmHold":[]})", true, -1, true, 0, ""},
        {R"({"multiple":null, "confirmHold":0})", false, -1, false, 0, ""},
        {R"({"maxLength":"12"})", false, 12, false, 0, ""},
        {R"({"maxLength":" -7abc"})", false, -7, false, 0, ""},
        {R"({"maxLength":"99999999999999"})", false, INT32_MAX, false, 0, ""},
        {R"({"maxLength":0})", false, 0, false, 0, ""},
        {R"({"maxLength":12.8})", false, 12, false, 0, ""},
        {R"({"maxLength":1e40})", false, INT32_MAX, false, 0, ""},
        {R"({"maxLength":true})", false, -1, false, 0, ""},
        {R"({"confirmType":"SEARCH","defaultValue":"abc"})", false, -1, false, 2, "abc"},
        {R"({"confirmType":"send"})", false, -1, false, 4, ""},
        {R"({"confirmType":3,"defaultValue":5})", false, -1, false, 0, ""},
        {R"("just a string")", false, -1, false, 0, ""},
        {"{not json", false, -1, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<KeyboardOptions> o = parseKeyboardOptions(c.json);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->multiple, c.multiple);
        EXPECT_EQ(o->maxLength, c.maxLength);
        EXPECT_EQ(o->confirmHold, c.confirmHold);
        EXPECT_EQ(o->confirmType, c.confirmType);
        EXPECT_EQ(o->defaultValue, c.defaultValue);
    }
    EXPECT_FALSE(parseKeyboardOptions(""));
    EXPECT_STREQ(confirmTitle(confirmTypeFromString("Next")), "Next");
    EXPECT_STREQ(confirmTitle(confirmTypeFromString("other")), "Done");
}

TEST(MaxLengthTest, CutsBeforeTheSequenceThatStraddlesTheLimit) {
    struct Case {
        const char* text;
        int32_t limit;
        const char* expected;
        bool cut;
    };
    const Case cases[] = {
        {"abcdef", 5, "abcde", true},
        {"abcd\U0001F600", 5, "abcd", true},  // the emoji's two units are the fifth and sixth
        {"abc\U0001F600", 5, "abc\U0001F600", false},
        {"abcdef", -1, "abcdef", false},
        {"abcdef", 0, "", true},
        {"", 0, "", false},
        {"ab\U0001F468\u200D\U0001F469\u200D\U0001F467", 4, "ab", true},  // a family joined by ZWJ
        {"e\u0301e\u0301", 3, "e\u0301", true},
        // a limit just before a character outside the BMP keeps what comes before it
        {"x\U0001F1E6", 1, "x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " @" << c.limit);
        const LimitedText r = applyMaxLength(c.text, c.limit);
        EXPECT_EQ(r.text, c.expected);
        EXPECT_EQ(r.cut, c.cut);
    }
}

// Every case of the grapheme break tests: at each limit inside the text the cut lands on the
// last break at or before the limit.
TEST(MaxLengthTest, GraphemeBreakTestCases) {
    std::ifstream in("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
    ASSERT_TRUE(in) << "unicode-data is not installed (tools/setup.sh)";
    std::string line;
    size_t cases = 0;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        std::istringstream fields(line.substr(0, hash));
        std::u16string units;
        std::vector<size_t> breaks;
        std::string field;
        while (fields >> field) {
            if (field == "\xC3\xB7") {  // ÷ a break
                breaks.push_back(units.size());
            } else if (field != "\xC3\x97") {  // × no break; anything else a code point
                const uint32_t cp = uint32_t(std::stoul(field, nullptr, 16));
                if (cp >= 0x10000) {
                    units.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
                    units.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
                } else {
                    units.push_back(char16_t(cp));
                }
            }
        }
        if (units.empty()) continue;
        ++cases;
        const std::string text = utf16ToUtf8String(units);
        for (size_t limit = 0; limit < units.size(); ++limit) {
            size_t expected = 0;
            for (size_t b : breaks) {
                if (b <= limit) expected = b;
            }
            const LimitedText r = applyMaxLength(text, int32_t(limit));
            EXPECT_EQ(r.text, utf16ToUtf8String(units.substr(0, expected))) << line << " limit " << limit;
            EXPECT_TRUE(r.cut);
        }
    }
    EXPECT_GT(cases, 600u);
}

}  // namespace
}  // namespace velto
