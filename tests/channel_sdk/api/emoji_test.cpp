// The emoji escape form against Python's json (which writes the same "\u" escapes with lower-case
// digits and "\\" for the backslash): written, read back, and the texts that are not in the form.
#include "channel_sdk/api/emoji.h"

#include <gtest/gtest.h>

#include "tests/channel_sdk/api/state_test_util.h"
#include "tests/support/required_tool.h"

namespace velto::test {
namespace {

using channel_sdk::emoji::emojiImage;
using channel_sdk::emoji::emojiText;

TEST(EmojiTest, EscapesMatchPythonsJson) {
    VELTO_REQUIRE_TOOL(runTool(pythonCommand() + " -c 'print(1)'") == "1\n", "python3",
                       "the escapes are checked against Python's json");
    // No quotes, control characters or DEL: json escapes those and this form does not.
    const std::vector<std::string> texts = {
        "plain ascii 123", "😀", "中文 ok", "é ü", "a\\b\\\\c", "👍🏽 thumbs", "🇨🇳 flag", "mixed 😀中\\u0041", "~`{}",
    };
    std::string expected;
    for (const std::string& t : texts) expected += emojiText(t) + "\n";
    EXPECT_EQ(expected, runPython("import json, sys\nfor t in sys.argv[1:]: print(json.dumps(t)[1:-1])", texts));
    // Python's escapes read back whole, also with capital hexadecimal digits.
    const std::string script = R"(
import json, re, sys
for t in sys.argv[1:]:
    e = json.dumps(t)[1:-1]
    print(e)
    print(re.sub(r'(\\\\)|\\u([0-9a-f]{4})', lambda m: m.group(1) or '\\u' + m.group(2).upper(), e))
)";
    const std::string escaped = runPython(script, texts);
    size_t pos = 0;
    for (const std::string& t : texts) {
        for (int form = 0; form < 2; ++form) {
            const size_t end = escaped.find('\n', pos);
            ASSERT_NE(end, std::string::npos);
            const std::string line = escaped.substr(pos, end - pos);
            pos = end + 1;
            EXPECT_EQ(emojiImage(line), t) << line;
        }
    }
    EXPECT_EQ(emojiImage("\\uD83D\\uDE00"), "😀");
    EXPECT_EQ(emojiImage("\\ud83d\\uDE00"), "😀");
}

TEST(EmojiTest, WrittenAndReadBack) {
    EXPECT_EQ(emojiText("😀"), "\\ud83d\\ude00");
    EXPECT_EQ(emojiText("中"), "\\u4e2d");
    EXPECT_EQ(emojiText("a\\b"), "a\\\\b");
    EXPECT_EQ(emojiText(""), "");
    // Bytes that are not UTF-8 are read as U+FFFD.
    EXPECT_EQ(emojiText("a\xff"), "a\\ufffd");
    for (const std::string& t : {std::string("😀 中文 \\ \\u1234 é"), std::string("nul\0in", 6), std::string("\\u0000")})
        EXPECT_EQ(emojiImage(emojiText(t)), t);
    EXPECT_EQ(emojiImage("\\u0000"), std::string(1, '\0'));
}

TEST(EmojiTest, TextsNotInTheFormGiveNothing) {
    const char* bad[] = {
        "\\ud83d",              // a high half alone
        "\\ude00",              // a low half alone
        "\\ude00\\ud83d",       // halves in the wrong order
        "x\\ud83d\\u0041",      // a high half followed by a letter
        "\\ud83d\\ud83d\\ude00",  // two highs
        "\\u12",                // too few digits
        "\\u12g4",              // not hexadecimal
        "\\x41",                // an escape this form does not have
        "\\n",
        "trailing \\",
        "é",                    // a byte outside ASCII
        "中",
    };
    for (const char* b : bad) EXPECT_EQ(emojiImage(b), std::nullopt) << b;
    EXPECT_EQ(emojiImage(""), "");
    EXPECT_EQ(emojiImage("\\\\u0041"), "\\u0041");  // an escaped backslash, then letters
}

}  // namespace
}  // namespace velto::test
